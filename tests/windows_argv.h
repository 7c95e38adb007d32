// The words of a command line as a Windows program's reader takes them:
// blanks between words, quotes around a word's blanks, and before a quote
// each two backslashes one (an odd one makes the quote a character). The
// tests of the command lines the tool suggests split them with it.
#pragma once

#include <string>
#include <vector>

namespace windows_argv {

inline std::vector<std::string> WordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    size_t backslashes = 0;
    while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
    if (i < line.size() && line[i] == '"') {
      word += std::string(backslashes / 2, '\\');
      if (backslashes % 2 == 1) {
        word += '"';
      } else {
        quoted = !quoted;
      }
      any = true;
      continue;
    }
    word += std::string(backslashes, '\\');
    if (i == line.size()) break;
    if (line[i] == ' ' && !quoted) {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += line[i];
      any = true;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  return words;
}

}  // namespace windows_argv
