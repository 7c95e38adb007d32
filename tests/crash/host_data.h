// The crash test's host folder as the checker reads it: the form every file
// of the library must have whenever the host is killed, each file's state
// as the model states it, the model a run starts from, and the temporary
// files a killed write leaves.
#pragma once

#include <string>
#include <vector>

#include "data_model.h"

namespace kfx {
namespace crash {

class HostData {
 public:
  // With `whole_markers`, a marker must hold all its 20 bytes; without, its
  // start is enough (a kill may come between its creation and its write).
  HostData(std::string root, bool whole_markers)
      : root_(std::move(root)), whole_markers_(whole_markers) {}

  const std::string& root() const { return root_; }
  std::string DataFolder() const { return root_ + "/USERDATA/KData"; }

  // What is wrong with the files' form, one line each: a store file that is
  // no CR LF text of its store's lines, a pool file of another size, a
  // history file without a whole record, a block entry or a marker of another
  // layout, a file no step makes. Temporary files are left to TempFiles.
  std::vector<std::string> FormErrors() const;
  // A file's state (Model::State).
  std::string State(const std::string& key) const;
  // The model of the folder's files, when FormErrors found nothing.
  Model ReadModel() const;

  // History files that end in a partial record.
  int PartialRecords() const;
  // Markers that hold fewer than their 20 bytes.
  int CutMarkers() const;

  // The temporary files in the folder, by path below it; `data_only` for
  // those in the data folder.
  std::vector<std::string> TempFiles(bool data_only) const;
  void RemoveTempFiles() const;

 private:
  std::string StorePath(const std::string& name) const;
  std::string HistoryPath(const std::string& market) const;
  std::string BlockPath() const;
  std::string SetPath(int set) const;

  std::string root_;
  bool whole_markers_;
};

}  // namespace crash
}  // namespace kfx
