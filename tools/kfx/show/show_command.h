// `kfx show [SECTION...]`: the data folder as tables or JSON.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeShowCommand(int* exit_code);

}  // namespace kfxtool
