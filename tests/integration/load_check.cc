/*
 * Runs a fresh host over a folder that other hosts have changed and judges the lines it prints.
 * The check steps come first and the shared keys last, so the output is split from its end: the
 * final three lines are the shared keys, and whatever precedes them must equal the expected lines.
 * The same line splitter serves the search for a host's round count.
 */
#include "load_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "host_rounds.h"

namespace kfx {

void MakeRoundFolders(const HostFolder& host) {
  for (const char* dir : {"USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block"})
    std::filesystem::create_directories(host / dir);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

int RoundsMade(const std::string& out, int id) {
  int made_id = 0, rounds = -1;
  for (const std::string& line : LinesOf(out))
    if (std::sscanf(line.c_str(), "made %d %d", &made_id, &rounds) == 2 && made_id == id)
      return rounds;
  return -1;
}

void ExpectLoadFinds(const HostFolder& host, const std::vector<std::string>& checks,
                     const std::vector<std::string>& expected, const std::map<int, int>& writers) {
  std::vector<std::string> steps = {"load"};
  steps.insert(steps.end(), checks.begin(), checks.end());
  steps.insert(steps.end(), {"shared", "free"});
  const RunResult r = host.Bare(steps);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> lines = LinesOf(r.out);
  // Checked first, since stepping back three from the end of a shorter list would be undefined.
  ASSERT_GE(lines.size(), 3u) << r.out;
  const std::vector<std::string> shared(lines.end() - 3, lines.end());
  lines.resize(lines.size() - 3);
  EXPECT_EQ(lines, expected);  // no line of a change missing
  for (const std::string& line : shared) {
    char what[16];
    float value = 0;
    int id = 0, round = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%15s %f", what, &value), 2) << line;
    ASSERT_TRUE(WriterOf(value, &id, &round)) << line;
    const auto writer = writers.find(id);
    ASSERT_NE(writer, writers.end()) << line;
    // Rounds count from 0: a bound of 200 admits round 199 but not 200.
    EXPECT_LT(round, writer->second) << line;
  }
}

}  // namespace kfx
