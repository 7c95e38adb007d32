// What console.cc asks of the system: the code page's conversion of one GBK
// character. One implementation per platform: console_posix.cc and
// console_win32.cc, which also hold IsTerminal.
#pragma once

#include <cstddef>
#include <string>

namespace kfxtool {

// One GBK character (one byte, or a lead byte 81-FE and a trail byte) as
// UTF-8, or empty when the system cannot convert it.
std::string ConvertGbkChar(const char* p, size_t n);

}  // namespace kfxtool
