// What the tool needs of the terminal and the code page: whether a stream is
// a terminal, UTF-8 output on a Windows console, and GBK bytes as UTF-8.
#pragma once

#include <cstdio>
#include <string>

namespace kfxtool {

bool IsTerminal(std::FILE* stream);

// Makes a Windows console show UTF-8 output; does nothing elsewhere.
void UseUtf8Console();

// GBK bytes (the host's ANSI code page) as UTF-8 for display. ASCII passes
// through; a byte that starts no valid GBK character comes out as \xHH.
std::string GbkToUtf8(const std::string& bytes);

}  // namespace kfxtool
