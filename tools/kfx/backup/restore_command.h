// `kfx restore FOLDER`: a backup's data put back in place under a host folder.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeRestoreCommand(int* exit_code);

}  // namespace kfxtool
