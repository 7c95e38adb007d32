// What the library's files hold after each step of the crash plan: every
// file kept as the checker reads it back from the folder, so that a file's
// state after a kill is one string to compare with the states the plan
// allows. The model starts from what the folder held when the child started.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crash_plan.h"
#include "unit/store_model.h"

namespace kfx {
namespace crash {

// The files the checker follows, by key.
enum class FileKind { kStore, kPool, kNow };  // kNow: written before the call returns
struct FileKey {
  std::string name;  // "KMEMDATA1", "KStock", "history SH600000", "block", "set 1"
  FileKind kind;
};
std::vector<FileKey> AllFiles();

struct Model {
  std::vector<std::string> slots;              // KMEMDATA1 lines
  TagListModel tags;                           // KMEMBLK
  KeyedValuesModel keys;                       // KMEMDATA2
  std::map<std::string, float> pool;           // code -> number 1 of the entered stocks
  bool pool_file = false;                      // the pool file exists
  std::map<std::string, std::string> history;  // market code -> file bytes, for files that exist
  bool block_file = false;
  std::vector<std::string> block;                     // market codes, in file order
  std::map<std::string, std::string> markers[kSets];  // marker name -> content, per set

  // Takes step g; returns the keys of the files whose content it may change.
  std::vector<std::string> Take(const Step& step, int64_t g);
  // A file's state: "-" when it does not exist, else "+" and its content
  // as the checker reads it (ReadState in host_data.h).
  std::string State(const std::string& key) const;
};

// The state texts shared by the model and the folder's reader.
std::string PoolState(const std::map<std::string, float>& entries);
std::string MarkerState(const std::map<std::string, std::string>& files);
std::string BlockBytes(const std::vector<std::string>& codes);
// A history record: the day stamp of `day` and the value's bits.
std::string HistoryRecord(int64_t day, float value);
// A marker's content: the price's bytes, then zeros, 20 bytes in all.
std::string MarkerContent(float price);

}  // namespace crash
}  // namespace kfx
