// The tool's lines to the user on stderr: "kfx: " and the line, as UTF-8.
#pragma once

#include <string>

namespace kfxtool {

// A line on stderr, as UTF-8 whatever it holds: a name of the system that
// reached it unconverted is converted here.
void Say(const std::string& line);

// Say, for a line that may be empty: an empty one says nothing.
void Warn(const std::string& line);

}  // namespace kfxtool
