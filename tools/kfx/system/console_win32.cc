// The terminal and GBK on Windows: the C runtime's _isatty, and code page
// 936 through UTF-16 for the conversion.
#include <io.h>
#include <windows.h>

#include "kfx/system/console_platform.h"
#include "kfx/text/console.h"

namespace kfxtool {

std::string ConvertGbkChar(const char* p, size_t n) {
  wchar_t wide[4];
  int w = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, p, static_cast<int>(n), wide, 4);
  if (w <= 0) return std::string();
  char out[16];
  int u = WideCharToMultiByte(CP_UTF8, 0, wide, w, out, sizeof out, nullptr, nullptr);
  return u > 0 ? std::string(out, static_cast<size_t>(u)) : std::string();
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace kfxtool
