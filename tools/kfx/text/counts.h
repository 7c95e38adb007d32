// Counts as the tool writes them: digits in groups of three, with their noun.
#pragma once

#include <string>

#include "kfx/text/messages.h"

namespace kfxtool {

// 1234567 as "1,234,567".
std::string Thousands(long long n);

// "1 evaluation", "3 evaluations": a count with its noun, in the language chosen.
std::string Counted(long long n, Msg one, Msg many);

}  // namespace kfxtool
