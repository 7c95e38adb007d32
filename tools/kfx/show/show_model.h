// `kfx show`'s view of the data folder: read once, through the library's
// own readers, into plain structs that show_text.cc and show_json.cc render.
// Texts stay as the files hold them (the host's code page); the renderers
// convert them for display.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kfx/show/show_notes.h"
#include "store/block_file.h"
#include "store/file_note.h"
#include "store/keyed_values.h"
#include "store/slots.h"

namespace kfxtool {

struct ShowOptions;

// A data file, and what reading it found.
struct ShownFile {
  std::string path;
  bool exists = false;      // it is there and could be read
  bool unreadable = false;  // it is there but could not be read
  std::vector<kfx::FileNote> notes;
};

// A pool entry that holds a stock.
struct PoolRow {
  int index = 0;
  std::string code;  // as stored, up to its length byte, untrimmed
  int32_t entry_time = 0;
  float entry_price = 0;
  std::string entry_date, last_date;
  double value1 = 0, value2 = 0;
};
// The entries of a pool file's bytes that hold a stock, as the load reads them.
std::vector<PoolRow> PoolRows(const std::string& bytes, std::vector<kfx::FileNote>* notes);

struct PoolSection {
  ShownFile file;
  size_t held = 0;            // entries that hold a stock
  std::vector<PoolRow> rows;  // those of the stocks asked for
};

struct ValuesSection {  // KMEMDATA2
  ShownFile file;
  size_t lines = 0, values = 0;
  std::vector<kfx::ValueLine> rows;  // by number, then line
};

struct TagsSection {  // KMEMBLK
  ShownFile file;
  size_t lines = 0;
  std::map<int32_t, std::vector<std::string>> groups;  // number -> the stocks tagged with it
};

struct SlotsSection {  // KMEMDATA1
  ShownFile file;
  size_t lines = 0;
  std::vector<kfx::SlotLine> slots;
};

// A record of a history file.
struct HistoryDay {
  int64_t offset = 0;
  int32_t stamp = 0;
  float value = 0;
  std::string day;  // Y-M-D of the stamp, empty when it names no day
};
// The records of a history file's bytes that the library counts.
std::vector<HistoryDay> HistoryDays(const std::string& bytes, std::vector<kfx::FileNote>* notes);

struct HistoryFile {
  int32_t number = 0;       // KSAVE's folder number
  std::string folder_name;  // a<n>, empty for the shared file a<n>.oth
  std::string name;
  ShownFile file;
  std::vector<HistoryDay> days;
};

struct HistorySection {
  std::string folder;
  bool exists = false;
  std::vector<HistoryFile> files;  // by folder number, then name
};

struct BlockShown {
  std::string name;
  ShownFile file;
  size_t bytes = 0;
  std::vector<kfx::BlockEntry> codes;  // those of the stocks asked for
};

struct BlocksSection {
  std::string folder;
  bool exists = false;
  std::vector<BlockShown> files;  // by name
};

struct SetMember {
  std::string code;
  bool folder = false;  // a folder named like a marker
  std::optional<float> price;
};

struct SetShown {
  int32_t number = 0;
  std::string folder;
  bool listed = false;             // false: the folder could not be listed (a problem)
  size_t count = 0;                // entries that count as markers
  std::vector<SetMember> members;  // those of the stocks asked for, by name
};

struct SetsSection {
  std::string folder;
  std::vector<SetShown> sets;  // by number
};

struct ShowModel {
  std::string host_dir, userdata, ext;
  bool one_stock = false;  // only the stocks whose code holds a text were asked for
  std::optional<PoolSection> pool;
  std::optional<ValuesSection> values;
  std::optional<TagsSection> tags;
  std::optional<SlotsSection> slots;
  std::optional<HistorySection> history;
  std::optional<BlocksSection> blocks;
  std::optional<SetsSection> sets;
};

// Reads the sections the options ask for; a missing USERDATA folder is a
// ToolError. Reads only: nothing is written, created or locked for writing.
ShowModel ReadShowModel(const ShowOptions& options);

// A path as shown: from USERDATA on, as UTF-8.
std::string ShownPath(const ShowModel& model, const std::string& path);

// Each place a file is not as the library writes it, and each file or
// folder that could not be read, in the order of the sections, worded in
// `lang`.
struct Problem {
  std::string file;  // ShownPath
  NoteText note;
};
std::vector<Problem> Problems(const ShowModel& model, Lang lang = Language());

// The model as tables, and as one JSON document.
std::string RenderText(const ShowModel& model);
std::string RenderJson(const ShowModel& model);

}  // namespace kfxtool
