// The one kind of failure the tool reports: a line for the user and the exit
// status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace kfxtool {

// Exit statuses: 1 for a failure of the run (library, export, file), 2 for a
// command line the tool cannot use.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& what, int exit_code = kExitFailure)
      : std::runtime_error(what), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

}  // namespace kfxtool
