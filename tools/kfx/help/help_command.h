// `kfx help [COMMAND|EXPORT]`: the usage, a command's or an export's.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeHelpCommand(int* exit_code);

}  // namespace kfxtool
