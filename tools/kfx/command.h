// A command of the command line, as main.cc's table lists them: each owns
// its options and its work, and adds itself to the argument library's app.
#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace kfxtool {

struct Command {
  virtual ~Command() = default;
  // Adds the command, its options and its work to `app`.
  virtual void Add(CLI::App& app) = 0;
};

// A command made for one command line; it sets *exit_code when it ends with
// a failure that it has told of.
using CommandMaker = std::unique_ptr<Command> (*)(int* exit_code);

}  // namespace kfxtool
