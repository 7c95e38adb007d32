// `kfx run SCRIPT`: a scripted scan in one load of the library.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeRunCommand(int* exit_code);

}  // namespace kfxtool
