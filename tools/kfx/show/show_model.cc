#include "kfx/show/show_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "host/times.h"
#include "kfx/help/usage.h"
#include "kfx/show/show.h"
#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"
#include "platform/env.h"
#include "store/data_paths.h"
#include "store/history_file.h"
#include "store/marker_file.h"
#include "store/pool.h"
#include "store/pool_file.h"
#include "store/store_text.h"
#include "store/tag_list.h"

namespace kfxtool {

namespace {

class Reader {
 public:
  explicit Reader(const ShowOptions& options) : opt_(options), env_(kfx::GetEnv()) {}

  ShowModel Read() {
    ShowModel m;
    m.host_dir = opt_.host_dir;
    m.userdata = kfx::UserDataDir(opt_.host_dir);
    m.ext = opt_.ext;
    m.one_stock = !opt_.code.empty();
    if (!env_->FolderExists(m.userdata))
      throw ToolError(
          Tr(Msg::kShowNoDataFolder, NameText(m.userdata), QuotedArg(NameText(opt_.host_dir))));
    store_dir_ = kfx::StoreDirOf(opt_.host_dir);
    if (Want("pool")) m.pool = Pool();
    if (Want("kmem2")) m.values = Values();
    if (Want("kmemblk")) m.tags = Tags();
    if (Want("kmem1")) m.slots = Slots();
    if (Want("history")) m.history = History();
    if (Want("blocks")) m.blocks = Blocks();
    if (Want("sets")) m.sets = Sets();
    return m;
  }

 private:
  bool Want(const char* section) const {
    return opt_.sections.empty() ||
           std::find(opt_.sections.begin(), opt_.sections.end(), section) != opt_.sections.end();
  }
  bool Match(const std::string& code) const {
    return opt_.code.empty() || code.find(opt_.code) != std::string::npos;
  }

  // The file's bytes. A file found by listing its folder is never missing;
  // anything else of its name (a folder) is there but cannot be read.
  ShownFile Open(const std::string& path, std::string* bytes, bool listed = false) {
    ShownFile f;
    f.path = path;
    const kfx::Status read = env_->ReadFile(path, bytes);
    if (read.IsNotFound() && !listed) return f;
    f.exists = read.ok();
    f.unreadable = !read.ok();
    return f;
  }

  std::vector<std::string> StoreLines(ShownFile* file, const char* name) {
    std::string bytes;
    *file = Open(kfx::StoreFileIn(store_dir_, name, opt_.ext), &bytes);
    return kfx::SplitStoreText(bytes);
  }

  PoolSection Pool() {
    PoolSection s;
    std::string bytes;
    s.file = Open(kfx::StoreFileIn(store_dir_, kfx::kPoolFileName, opt_.ext), &bytes);
    if (!s.file.exists) return s;
    std::vector<PoolRow> rows = PoolRows(bytes, &s.file.notes);
    s.held = rows.size();
    for (PoolRow& r : rows)
      if (Match(r.code)) s.rows.push_back(std::move(r));
    return s;
  }

  ValuesSection Values() {
    ValuesSection s;
    const std::vector<std::string> lines = StoreLines(&s.file, kfx::kValueStoreName);
    s.lines = lines.size();
    std::vector<kfx::ValueLine> values = kfx::ReadValueLines(lines, &s.file.notes);
    s.values = values.size();
    std::stable_sort(
        values.begin(), values.end(),
        [](const kfx::ValueLine& a, const kfx::ValueLine& b) { return a.number < b.number; });
    for (kfx::ValueLine& v : values)
      if (Match(v.stock)) s.rows.push_back(std::move(v));
    return s;
  }

  TagsSection Tags() {
    TagsSection s;
    const std::vector<std::string> lines = StoreLines(&s.file, kfx::kTagStoreName);
    s.lines = lines.size();
    for (kfx::TagLine& t : kfx::ReadTagLines(lines, &s.file.notes))
      if (Match(t.stock)) s.groups[t.number].push_back(std::move(t.stock));
    return s;
  }

  SlotsSection Slots() {
    SlotsSection s;
    const std::vector<std::string> lines = StoreLines(&s.file, kfx::kSlotStoreName);
    s.lines = lines.size();
    s.slots = kfx::ReadSlotLines(lines, &s.file.notes);
    return s;
  }

  HistorySection History() {
    HistorySection s;
    s.folder = kfx::SelfDataDir(opt_.host_dir);
    std::vector<kfx::DirEntry> entries;
    s.exists = env_->FolderExists(s.folder) && env_->ListFolder(s.folder, "*", &entries).ok();
    for (const kfx::DirEntry& e : entries) {
      int32_t n;
      const std::string path = kfx::PathIn(s.folder, e.name);
      if (e.is_folder && kfx::HistoryFolderNumber(e.name, &n)) {
        std::vector<kfx::DirEntry> inner;
        // A folder that cannot be listed shows no files.
        env_->ListFolder(path, "*", &inner).IgnoreError();
        for (const kfx::DirEntry& f : inner) {
          if (f.is_folder || !Match(f.name)) continue;
          HistoryFile h;
          h.number = n;
          h.folder_name = e.name;
          h.name = f.name;
          h.file.path = kfx::PathIn(path, f.name);
          s.files.push_back(std::move(h));
        }
      } else if (!e.is_folder && kfx::SharedHistoryNumber(e.name, &n) && opt_.code.empty()) {
        HistoryFile h;
        h.number = n;
        h.name = e.name;
        h.file.path = path;
        s.files.push_back(std::move(h));
      }
    }
    std::sort(s.files.begin(), s.files.end(), [](const HistoryFile& a, const HistoryFile& b) {
      return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    for (HistoryFile& h : s.files) {
      std::string bytes;
      h.file = Open(h.file.path, &bytes, /*listed=*/true);
      if (h.file.exists) h.days = HistoryDays(bytes, &h.file.notes);
    }
    return s;
  }

  BlocksSection Blocks() {
    BlocksSection s;
    s.folder = kfx::BlockDir(opt_.host_dir);
    std::vector<kfx::DirEntry> entries;
    s.exists = env_->FolderExists(s.folder) &&
               env_->ListFolder(s.folder, std::string("*") + kfx::kBlockFileExt, &entries).ok();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const kfx::DirEntry& e) { return e.is_folder; }),
                  entries.end());
    std::sort(entries.begin(), entries.end(),
              [](const kfx::DirEntry& a, const kfx::DirEntry& b) { return a.name < b.name; });
    for (const kfx::DirEntry& e : entries) {
      BlockShown b;
      b.name = e.name;
      std::string bytes;
      b.file = Open(kfx::PathIn(s.folder, e.name), &bytes, /*listed=*/true);
      b.bytes = bytes.size();
      if (b.file.exists) {
        for (kfx::BlockEntry& c : kfx::ReadBlockFile(bytes, &b.file.notes).codes)
          if (Match(c.code)) b.codes.push_back(std::move(c));
      }
      s.files.push_back(std::move(b));
    }
    return s;
  }

  SetsSection Sets() {
    SetsSection s;
    s.folder = store_dir_;
    std::vector<kfx::DirEntry> entries;
    // A data folder that cannot be listed shows no sets.
    if (env_->FolderExists(store_dir_)) env_->ListFolder(store_dir_, "*", &entries).IgnoreError();
    for (const kfx::DirEntry& e : entries) {
      SetShown set;
      if (!e.is_folder || !kfx::NumberNamed(e.name, &set.number)) continue;
      set.folder = kfx::SetFolder(store_dir_, set.number);
      s.sets.push_back(std::move(set));
    }
    std::sort(s.sets.begin(), s.sets.end(),
              [](const SetShown& a, const SetShown& b) { return a.number < b.number; });
    for (SetShown& set : s.sets) {
      std::vector<kfx::DirEntry> markers;
      set.listed = env_->ListFolder(set.folder, kfx::kMarkerPattern, &markers).ok();
      if (!set.listed) continue;
      std::sort(markers.begin(), markers.end(),
                [](const kfx::DirEntry& a, const kfx::DirEntry& b) { return a.name < b.name; });
      set.count = markers.size();
      for (const kfx::DirEntry& marker : markers) {
        SetMember m;
        m.code = kfx::MarkerCode(marker.name);
        if (!Match(m.code)) continue;
        m.folder = marker.is_folder;
        std::string bytes;
        float price;
        if (!m.folder && env_->ReadFile(kfx::PathIn(set.folder, marker.name), &bytes).ok() &&
            kfx::MarkerPrice(bytes, &price))
          m.price = price;
        set.members.push_back(std::move(m));
      }
    }
    return s;
  }

  const ShowOptions& opt_;
  kfx::Env* env_;
  std::string store_dir_;
};

}  // namespace

std::vector<PoolRow> PoolRows(const std::string& bytes, std::vector<kfx::FileNote>* notes) {
  std::vector<kfx::TPoolEntry> table(kfx::kPoolEntries);  // all zero: cleared
  kfx::ReadPoolFile(bytes, table.data(), notes);
  std::vector<PoolRow> rows;
  for (size_t i = 0; i < table.size(); ++i) {
    const kfx::TPoolEntry& e = table[i];
    if (kfx::TrimmedCode(e).empty()) continue;
    PoolRow r;
    r.index = static_cast<int>(i);
    r.code = std::string(kfx::TextOf(e.Code));
    const kfx::TBar bar = kfx::EntryBarOf(e);
    r.entry_time = bar.Time;
    r.entry_price = bar.Price;
    r.entry_date = std::string(kfx::TextOf(e.EntryDate));
    r.last_date = std::string(kfx::TextOf(e.LastDate));
    r.value1 = kfx::ValueOf(e.Value1);
    r.value2 = kfx::ValueOf(e.Value2);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<HistoryDay> HistoryDays(const std::string& bytes, std::vector<kfx::FileNote>* notes) {
  std::vector<HistoryDay> days;
  int64_t offset = 0;
  for (const kfx::HistoryRecord& r : kfx::ParseHistory(bytes, notes)) {
    HistoryDay d;
    d.offset = offset;
    offset += kfx::kHistoryRecordSize;
    d.stamp = r.stamp;
    std::memcpy(&d.value, &r.value_bits, sizeof d.value);
    double day;
    if (kfx::StampDay(r.stamp, &day)) {
      const kfx::CivilDate c = kfx::DateOfDay(static_cast<int64_t>(day));
      d.day = fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
    }
    days.push_back(std::move(d));
  }
  return days;
}

ShowModel ReadShowModel(const ShowOptions& options) { return Reader(options).Read(); }

std::string ShownPath(const ShowModel& model, const std::string& path) {
  return NameText(path.substr(model.host_dir.size()));
}

std::vector<Problem> Problems(const ShowModel& model, Lang lang) {
  std::vector<Problem> problems;
  auto add = [&](const ShownFile& f) {
    if (f.unreadable)
      problems.push_back({ShownPath(model, f.path), {"", TrIn(lang, Msg::kShowCannotBeRead)}});
    for (const kfx::FileNote& n : f.notes)
      problems.push_back({ShownPath(model, f.path), Describe(n, lang)});
  };
  if (model.pool) add(model.pool->file);
  if (model.values) add(model.values->file);
  if (model.tags) add(model.tags->file);
  if (model.slots) add(model.slots->file);
  if (model.history)
    for (const HistoryFile& h : model.history->files) add(h.file);
  if (model.blocks)
    for (const BlockShown& b : model.blocks->files) add(b.file);
  if (model.sets)
    for (const SetShown& s : model.sets->sets)
      if (!s.listed)
        problems.push_back(
            {ShownPath(model, s.folder), {"", TrIn(lang, Msg::kShowCannotBeListed)}});
  return problems;
}

}  // namespace kfxtool
