// `kfx codepage`: the code page the library reads its file names in.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeCodepageCommand(int* exit_code);

}  // namespace kfxtool
