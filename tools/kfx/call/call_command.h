// `kfx call EXPORT [ARG...]`: one call of an export, in a load of its own.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeCallCommand(int* exit_code);

}  // namespace kfxtool
