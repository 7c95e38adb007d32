// `kfx init [DIR]`: the host's folders, made as the host has them.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeInitCommand(int* exit_code);

}  // namespace kfxtool
