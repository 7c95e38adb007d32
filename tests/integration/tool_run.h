// The kfx tool run as a user types it in a scratch host folder, both output
// streams kept: the helpers of the tests of the tool itself.
#pragma once

#include <string>
#include <vector>

#include "host_folder.h"

namespace kfx {

struct ToolRun {
  int exit_code = -1;
  std::string out, err;  // CR removed
};

// Runs the tool in the host folder (so relative paths name files there),
// in English (--lang en) for the tests that read its words.
// `before`: words put in front of the command line, such as a command that
// runs it as another user.
ToolRun Kfx(const HostFolder& host, const std::vector<std::string>& args,
            const std::string& before = "");

// Runs the tool as Kfx does, in the language it chooses itself (the
// system's, or the one args name with --lang).
ToolRun KfxAsIs(const HostFolder& host, const std::vector<std::string>& args,
                const std::string& before = "");

// A word of a shell command line, quoted.
std::string Quote(const std::string& s);

// Writes a file, making its folders first.
void Write(const std::string& path, const std::string& data);

size_t Lines(const std::string& text);
bool EndsWith(const std::string& text, const std::string& end);

// The folder separator as the tool under test writes it.
std::string Sep(const HostFolder& host);

}  // namespace kfx
