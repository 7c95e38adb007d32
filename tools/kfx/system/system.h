// What the tool asks of the operating system beyond the library's Env: file
// names as text for the terminal, the clock, a temporary file another
// process appends to, the system's words for a failure, and the console the
// tool runs in.
// One implementation per platform: system_posix.cc and system_win32.cc.
#pragma once

#include <cstdint>
#include <string>

namespace kfxtool {

// A file name, a path or a text of the system (a failure's reason) with the
// bytes the file API takes and gives, as UTF-8 for output. On Windows those
// bytes are in the ANSI code page. Elsewhere names are bytes: a run of
// non-ASCII bytes that is UTF-8 stays as it is, any other is read as GBK,
// the code page of the host's own names (自选股.BLK). Control bytes come out
// as \xHH, so that no name can send escape sequences to the terminal.
std::string NameText(const std::string& name);

// A name written in UTF-8 (in a UTF-8 script) as the file API takes it: in
// the ANSI code page on Windows (a character it lacks becomes '?'), as it is
// elsewhere.
std::string NameFromUtf8(const std::string& utf8);

// The system's clock: milliseconds since 1970-01-01 UTC.
int64_t SystemTimeMs();

// The system's words for the failure just now (errno, GetLastError()).
std::string LastSystemError();

// Makes a new empty file in the system's folder for temporary files and
// answers its path; empty when it cannot, with the reason in *error.
std::string NewTempFile(std::string* error);

// The bytes of a file from `offset` on, while another process may append to
// it; false when it cannot be read.
bool ReadFrom(const std::string& path, uint64_t offset, std::string* bytes);

// True when the tool's console was made for it alone: Windows made one
// because the tool was started from Explorer (a double click) and closes it
// when the tool ends. Never so elsewhere.
bool ConsoleIsOwn();

// Waits for a key pressed in the tool's console.
void WaitForKey();

}  // namespace kfxtool
