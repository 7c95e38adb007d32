// `kfx backup FOLDER`: all of kfx's data under a host folder, copied into a new folder.
#pragma once

#include <memory>

#include "kfx/command.h"

namespace kfxtool {

std::unique_ptr<Command> MakeBackupCommand(int* exit_code);

}  // namespace kfxtool
