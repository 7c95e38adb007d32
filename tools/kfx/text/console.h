// What the tool needs of the terminal and the code page: whether a stream is
// a terminal, and GBK bytes as UTF-8. (On a Windows console, fmt writes the
// UTF-8 output as wide characters, whatever the console's code page.)
// IsTerminal and the conversion of a GBK character have one implementation
// per platform: console_posix.cc and console_win32.cc.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kfxtool {

bool IsTerminal(std::FILE* stream);

// GBK bytes (the host's ANSI code page) as UTF-8 for display. Printable
// ASCII passes through; a control byte (below 32, and 127) and a byte that
// starts no valid GBK character come out as \xHH, so that a damaged file
// can neither break the layout nor send escape sequences to the terminal.
std::string GbkToUtf8(const std::string& bytes);

// True when the bytes are well-formed UTF-8 (ASCII included).
bool IsUtf8(const std::string& bytes);

// The code point of the UTF-8 character at i, and its bytes in *len (a
// byte that starts no character counts as one, a character cut short at
// the end as what is left).
uint32_t CodePointAt(const std::string& utf8, size_t i, size_t* len);

// UTF-8 text with each control byte (below 32, and 127) as \xHH.
std::string EscapeControls(const std::string& utf8);

}  // namespace kfxtool
