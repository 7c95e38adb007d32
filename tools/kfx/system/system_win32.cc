// The tool's system needs on Windows: names in the ANSI code page, the
// user's folder for temporary files, and the console Explorer opens for a
// program started with a double click.
#include <windows.h>
// After windows.h.
#include <conio.h>

#include <fmt/format.h>

#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/messages.h"

namespace kfxtool {

namespace {

std::wstring Wide(UINT code_page, const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

std::string Narrow(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                        nullptr, nullptr);
  return text;
}

}  // namespace

std::string NameText(const std::string& name) {
  return EscapeControls(Narrow(CP_UTF8, Wide(CP_ACP, name)));
}

std::string NameFromUtf8(const std::string& utf8) { return Narrow(CP_ACP, Wide(CP_UTF8, utf8)); }

int64_t SystemTimeMs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // 100 ns steps since 1601-01-01, of which this many lie before 1970.
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  return (ticks - 116444736000000000) / 10000;
}

std::string LastSystemError() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", n);
  LocalFree(text);
  // "%1 is not a valid Win32 application.": the insert is the file, named already.
  const size_t insert = message.find("%1");
  if (insert != std::string::npos) message.replace(insert, 2, NameFromUtf8(Tr(Msg::kTheFile)));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  // In the system's code page, as the message is.
  if (message.empty()) message = NameFromUtf8(Tr(Msg::kSystemError));
  return fmt::format("{} ({})", message, NameFromUtf8(Tr(Msg::kErrorNumber, code)));
}

std::string NewTempFile(std::string* error) {
  char dir[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > sizeof dir) {
    *error = Tr(Msg::kNoTempFolder, NameText(LastSystemError()));
    return std::string();
  }
  if (GetTempFileNameA(dir, "kfx", 0, path) == 0) {
    *error = Tr(Msg::kCannotMakeTempFileIn, NameText(dir), NameText(LastSystemError()));
    return std::string();
  }
  return path;
}

bool ReadFrom(const std::string& path, uint64_t offset, std::string* bytes) {
  bytes->clear();
  // The library appends while this reads: share everything.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
  char buf[65536];
  DWORD got = 0;
  while (ok && (ok = ReadFile(h, buf, sizeof buf, &got, nullptr) != 0) && got > 0)
    bytes->append(buf, got);
  CloseHandle(h);
  return ok;
}

bool ConsoleIsOwn() {
  // A console started from a prompt is shared with the prompt's shell.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey() { _getch(); }

// The language of the user's Windows: its UI language (a Chinese Windows in
// any of its forms, simplified or traditional).
Lang SystemLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Lang::kChinese
                                                                   : Lang::kEnglish;
}

}  // namespace kfxtool
