// `kfx show`: the library's data folder as tables or JSON. The folder is
// read once, through the library's own readers, into a model
// (show_model.h) that is then rendered. Nothing is ever written.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

struct ShowOptions {
  std::string host_dir;               // the host's folder, ending with a separator
  std::string ext = ".kfx";           // the library's data file extension
  std::vector<std::string> sections;  // pool kmem2 kmemblk kmem1 history blocks sets; empty: all
  std::string code;                   // only rows of stocks whose code holds this text
  bool json = false;
};

// The section names, in the order they are shown.
extern const char* const kShowSections[7];

struct ShowReport {
  std::string output;                 // the tables or the JSON document
  std::vector<std::string> problems;  // "file: offset N: what", one per place
};

// Reads the data folder; a missing USERDATA folder is a ToolError.
ShowReport Show(const ShowOptions& options);

}  // namespace kfxtool
