// What the tests of several hosts on one folder share: the folders their
// rounds write into, the lines of a host's output, and the fresh load that
// checks what the hosts made.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host_folder.h"

namespace kfx {

// The folders a host's rounds (host_rounds.h) write history files and block
// files into.
void MakeRoundFolders(const HostFolder& host);

// The lines of a host's output, CR removed.
std::vector<std::string> LinesOf(const std::string& text);

// The rounds host id made, as its "made ID N" line tells; -1 without one.
int RoundsMade(const std::string& out, int id);

// A fresh load runs `checks` (bare_host steps that print "checked ID" once
// nothing of host ID is missing), then prints the keys every host writes:
// the output must be exactly `expected`, and each shared key must hold a
// value that a host of `writers` wrote in a round below its bound there.
void ExpectLoadFinds(const HostFolder& host, const std::vector<std::string>& checks,
                     const std::vector<std::string>& expected, const std::map<int, int>& writers);

}  // namespace kfx
