// The words of the command lines the tool suggests: quoted so that they
// work pasted, and the nearest name to a slip of the keyboard.
#include "kfx/help/usage.h"

#include <gtest/gtest.h>

#include "windows_argv.h"

namespace kfxtool {
namespace {

// Checks suggested command lines twice, by their exact text and by splitting them back into words,
// then checks the name suggestions against small tables of slips.
TEST(Usage, SuggestedWordsAreQuotedToWorkPasted) {
  // A path ending in a backslash gets it doubled inside quotes, because a single one would escape
  // the closing quote.
  const struct {
    std::string word, written;
  } cases[] = {
      {"Z:\\tmp\\h1\\bk", "Z:\\tmp\\h1\\bk"},
      {"2024-05-01", "2024-05-01"},
      {"Z:\\tmp\\my backups\\bk", "\"Z:\\tmp\\my backups\\bk\""},
      {"C:\\Program Files\\host\\", "\"C:\\Program Files\\host\\\\\""},  // the last \ is kept
      {"bk&(2)", "\"bk&(2)\""},
      {"50%", "\"50%\""},
      {"a|b>c", "\"a|b>c\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"", "\"\""},
      {"备份 一", "\"备份 一\""},
      {"备份", "备份"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedArg(c.word), c.written) << c.word;
    // The round trip shows that the quoting adds and loses nothing; the word stands after kfx,
    // where an argument would.
    EXPECT_EQ(windows_argv::WordsOf("kfx " + QuotedArg(c.word)),
              (std::vector<std::string>{"kfx", c.word}))
        << c.word;
  }
  EXPECT_EQ(CommandLine({"kfx", "restore", "--force", "my bk", "2024-05-01"}),
            "kfx restore --force \"my bk\" 2024-05-01");
}

TEST(Usage, TheNearestNameIsAtMostSoManyEditsAway) {
  const std::vector<std::string> commands = {"call", "run", "show", "init", "help"};
  // The limit is inclusive, and an empty result means no name is near enough: shw is one letter
  // short of show, so a limit of 0 finds nothing.
  const struct {
    std::string word;
    size_t most;
    std::string nearest;
  } cases[] = {
      {"shwo", 2, "show"}, {"sho", 2, "show"},  {"calll", 2, "call"},
      {"rnu", 2, "run"},   {"frob", 2, ""},     {"hlep", 2, "help"},
      {"xyzzy", 2, ""},    {"show", 0, "show"}, {"shw", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Nearest(c.word, commands, c.most), c.nearest) << c.word;
  EXPECT_EQ(EditDistance("KSTOCK", "KSTK"), 2u);
  EXPECT_EQ(EditDistance("", "abc"), 3u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
}

}  // namespace
}  // namespace kfxtool
