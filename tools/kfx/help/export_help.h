// `kfx help EXPORT`: a function's arguments and operations, from the user
// guide's section "The functions", which the build puts into the tool
// (guide_functions.h, made from docs/guide.md and docs/zh-CN/guide.md by
// CMakeLists.txt): the text has one home, and what the tool shows is what
// the guide says, in the language the tool speaks.
#pragma once

#include <string>

namespace kfxtool {

// The guide's account of an export (its name in any letter case) for the
// terminal: its title, what it keeps, the call with its arguments, the
// tables of its arguments and operations, the guide's formula examples.
// Empty when the name is no export the guide describes.
std::string ExportHelp(const std::string& name);

// The call with its arguments as the guide writes it, under the name asked
// for: "KMEMDATA2(operation, number, [value])". Empty when unknown.
std::string ExportSignature(const std::string& name);

// Why a call with fewer than the two arguments every export needs does
// nothing, with the call as the guide writes it.
std::string TooFewArguments(const std::string& name);

// The guide's section "The functions" as built in.
const char* GuideFunctions();

// The Chinese guide's section on the functions (docs/zh-CN/guide.md), as
// built in; empty when that guide has none yet.
const char* GuideFunctionsChinese();

}  // namespace kfxtool
