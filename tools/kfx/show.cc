#include "kfx/show.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "kfx/console.h"
#include "kfx/data_files.h"
#include "kfx/table.h"
#include "kfx/tool_error.h"
#include "platform/env.h"
#include "store/data_paths.h"

namespace kfxtool {

const char* const kShowSections[7] = {"pool",    "kmem2",  "kmemblk", "kmem1",
                                      "history", "blocks", "sets"};

namespace {

using Json = nlohmann::ordered_json;
constexpr size_t kListedMembers = 10;

// A float for JSON: the shortest decimal that reads back as the same float,
// not the float's exact binary value (10.3, not 10.300000190734863).
Json FloatJson(float v) {
  double d;
  const std::string text = FloatText(v);
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  return r.ec == std::errc() ? Json(d) : Json(nullptr);
}

std::string Count(size_t n, const char* thing) {
  return fmt::format("{} {}{}", n, thing, n == 1 ? "" : "s");
}

// Up to kListedMembers items and a count of the rest, unless `all`.
std::string Members(const std::vector<std::string>& items, bool all) {
  std::string out;
  for (size_t i = 0; i < items.size() && (all || i < kListedMembers); ++i)
    out += (i ? " " : "") + items[i];
  if (!all && items.size() > kListedMembers)
    out += fmt::format(" … +{} more", items.size() - kListedMembers);
  return out;
}

class Shower {
 public:
  explicit Shower(const ShowOptions& options) : opt_(options), env_(kfx::GetEnv()) {
    userdata_ = kfx::UserDataDir(opt_.host_dir);
    kdata_ = kfx::StoreDirOf(opt_.host_dir);
    if (!env_->FolderExists(userdata_))
      throw ToolError(
          fmt::format("no data folder: {} does not exist (kfx init makes it)", userdata_));
  }

  ShowReport Run() {
    if (!opt_.json) out_ += fmt::format("Data folder {}  (data files *{})\n", userdata_, opt_.ext);
    if (Want("pool")) Pool();
    if (Want("kmem2")) KeyedValues();
    if (Want("kmemblk")) Tags();
    if (Want("kmem1")) Slots();
    if (Want("history")) History();
    if (Want("blocks")) Blocks();
    if (Want("sets")) Sets();
    ShowReport report;
    if (opt_.json) {
      Json problems = Json::array();
      for (const auto& p : problem_json_) problems.push_back(p);
      doc_["problems"] = problems;
      report.output = doc_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    } else {
      report.output = out_;
    }
    report.problems = problems_;
    return report;
  }

 private:
  bool Want(const char* section) const {
    return opt_.sections.empty() ||
           std::find(opt_.sections.begin(), opt_.sections.end(), section) != opt_.sections.end();
  }
  bool Match(const std::string& code) const {
    return opt_.code.empty() || code.find(opt_.code) != std::string::npos;
  }
  // A path as shown: from USERDATA on.
  std::string Shown(const std::string& path) const {
    return GbkToUtf8(path.substr(opt_.host_dir.size()));
  }

  // The file's bytes; false when it is missing or cannot be read (a problem).
  // A file found by listing its folder is never missing.
  bool Read(const std::string& path, std::string* bytes, bool listed = false) {
    if (!listed && !env_->FileExists(path)) return false;
    if (env_->ReadFile(path, bytes).ok()) return true;
    Problem(path, {"", "cannot be read"});
    return false;
  }

  void Problem(const std::string& path, const Issue& issue) {
    const std::string where = issue.where.empty() ? "" : issue.where + ": ";
    problems_.push_back(fmt::format("{}: {}{}", Shown(path), where, issue.what));
    problem_json_.push_back({{"file", Shown(path)}, {"where", issue.where}, {"what", issue.what}});
  }
  // Notes the issues as problems and, in text, under the section.
  void Flag(const std::string& path, const std::vector<Issue>& issues,
            const std::string& indent = "  ") {
    for (const Issue& i : issues) {
      Problem(path, i);
      if (!opt_.json) out_ += fmt::format("{}! {}: {}\n", indent, i.where, i.what);
    }
  }

  void Heading(const std::string& title, const std::string& path, const std::string& summary) {
    out_ += fmt::format("\n{} — {}: {}\n", title, Shown(path), summary);
  }

  void Pool() {
    const std::string path = kfx::StoreFileIn(kdata_, kfx::kPoolFileName, opt_.ext);
    Json section = {{"file", Shown(path)}};
    std::string bytes;
    const bool exists = Read(path, &bytes);
    std::vector<Issue> issues;
    const std::vector<PoolEntry> entries =
        exists ? ReadPool(bytes, &issues) : std::vector<PoolEntry>();
    Table table({{"index", Table::kRight},
                 {"code", Table::kLeft},
                 {"entered", Table::kLeft},
                 {"last", Table::kLeft},
                 {"entry price", Table::kRight},
                 {"value 1", Table::kRight},
                 {"value 2", Table::kRight}});
    Json rows = Json::array();
    for (const PoolEntry& e : entries) {
      if (!Match(e.code)) continue;
      table.AddRow({std::to_string(e.index), GbkToUtf8(e.code), GbkToUtf8(e.entry_date),
                    GbkToUtf8(e.last_date), FloatText(e.entry_price), DoubleText(e.value1),
                    DoubleText(e.value2)});
      rows.push_back({{"index", e.index},
                      {"code", GbkToUtf8(e.code)},
                      {"entry_date", GbkToUtf8(e.entry_date)},
                      {"last_date", GbkToUtf8(e.last_date)},
                      {"entry_time", e.entry_time},
                      {"entry_price", FloatJson(e.entry_price)},
                      {"value1", e.value1},
                      {"value2", e.value2}});
    }
    section["exists"] = exists;
    section["entries"] = rows;
    doc_["pool"] = section;
    if (!opt_.json) {
      Heading("Stock pool (KSTK)", path,
              exists ? fmt::format("{} of 5001 entries hold a stock", entries.size())
                     : "no file yet, the pool is empty");
      if (!table.empty()) out_ += table.Render();
    }
    Flag(path, issues);
  }

  std::vector<std::string> StoreFileLines(const std::string& path, bool* exists) {
    std::string bytes;
    *exists = Read(path, &bytes);
    return StoreLines(bytes);
  }

  void KeyedValues() {
    const std::string path = kfx::StoreFileIn(kdata_, kfx::kValueStoreName, opt_.ext);
    bool exists;
    const std::vector<std::string> lines = StoreFileLines(path, &exists);
    std::vector<Issue> issues;
    std::vector<KeyedValue> values = ReadKeyedValues(lines, &issues);
    std::stable_sort(values.begin(), values.end(),
                     [](const KeyedValue& a, const KeyedValue& b) { return a.number < b.number; });
    Table table({{"number", Table::kRight},
                 {"stock", Table::kLeft},
                 {"value", Table::kRight},
                 {"line", Table::kRight}});
    Json rows = Json::array();
    for (const KeyedValue& v : values) {
      if (!Match(v.stock)) continue;
      table.AddRow({std::to_string(v.number), GbkToUtf8(v.stock), GbkToUtf8(v.text),
                    std::to_string(v.line)});
      Json row = {{"line", v.line},
                  {"number", v.number},
                  {"stock", GbkToUtf8(v.stock)},
                  {"text", GbkToUtf8(v.text)}};
      row["value"] = v.readable ? Json(v.value) : Json(nullptr);
      rows.push_back(row);
    }
    doc_["kmem2"] = {
        {"file", Shown(path)}, {"exists", exists}, {"lines", lines.size()}, {"values", rows}};
    if (!opt_.json) {
      Heading("Keyed values (KMEM2, KMEMDATA2)", path,
              exists ? fmt::format("{} in {}", Count(values.size(), "value"),
                                   Count(lines.size(), "line"))
                     : "no file yet");
      if (!table.empty()) out_ += table.Render();
    }
    Flag(path, issues);
  }

  void Tags() {
    const std::string path = kfx::StoreFileIn(kdata_, kfx::kTagStoreName, opt_.ext);
    bool exists;
    const std::vector<std::string> lines = StoreFileLines(path, &exists);
    std::vector<Issue> issues;
    std::map<int64_t, std::vector<std::string>> groups;
    for (const Tag& t : ReadTags(lines, &issues))
      if (Match(t.stock)) groups[t.number].push_back(GbkToUtf8(t.stock));
    Table table({{"number", Table::kRight}, {"stocks", Table::kRight}, {"tagged", Table::kLeft}});
    Json rows = Json::array();
    for (const auto& [number, stocks] : groups) {
      table.AddRow({std::to_string(number), std::to_string(stocks.size()),
                    Members(stocks, !opt_.code.empty())});
      rows.push_back({{"number", number}, {"stocks", stocks}});
    }
    doc_["kmemblk"] = {
        {"file", Shown(path)}, {"exists", exists}, {"lines", lines.size()}, {"groups", rows}};
    if (!opt_.json) {
      Heading("Tags (KMEMBLK)", path,
              exists ? fmt::format("{} in {}", Count(groups.size(), "number"),
                                   Count(lines.size(), "line"))
                     : "no file yet");
      if (!table.empty()) out_ += table.Render();
    }
    Flag(path, issues);
  }

  void Slots() {
    const std::string path = kfx::StoreFileIn(kdata_, kfx::kSlotStoreName, opt_.ext);
    bool exists;
    const std::vector<std::string> lines = StoreFileLines(path, &exists);
    std::vector<Issue> issues;
    const std::vector<Slot> slots = ReadSlots(lines, &issues);
    Table table({{"slot", Table::kRight}, {"text", Table::kRight}, {"reads as", Table::kRight}});
    Json rows = Json::array();
    for (const Slot& s : slots) {
      // A read answers a float.
      table.AddRow(
          {std::to_string(s.slot), GbkToUtf8(s.text), FloatText(static_cast<float>(s.value))});
      rows.push_back({{"slot", s.slot}, {"text", GbkToUtf8(s.text)}, {"value", s.value}});
    }
    doc_["kmem1"] = {
        {"file", Shown(path)}, {"exists", exists}, {"lines", lines.size()}, {"slots", rows}};
    if (!opt_.json) {
      Heading("Slots (KMEM1, KMEMDATA1)", path,
              exists ? fmt::format("{} of {} slots hold a value", slots.size(), lines.size())
                     : "no file yet");
      if (!table.empty()) out_ += table.Render();
    }
    Flag(path, issues);
  }

  struct HistoryFile {
    int32_t folder;
    std::string folder_name, name, path;
  };

  void History() {
    const std::string selfdata = kfx::SelfDataDir(opt_.host_dir);
    std::vector<HistoryFile> files;
    std::vector<kfx::DirEntry> entries;
    const bool exists =
        env_->FolderExists(selfdata) && env_->ListFolder(selfdata, "*", &entries).ok();
    for (const kfx::DirEntry& e : entries) {
      int32_t n;
      const std::string folder = kfx::PathIn(selfdata, e.name);
      if (e.is_folder && kfx::HistoryFolderNumber(e.name, &n)) {
        std::vector<kfx::DirEntry> inner;
        env_->ListFolder(folder, "*", &inner);
        for (const kfx::DirEntry& f : inner)
          if (!f.is_folder && Match(f.name))
            files.push_back({n, e.name, f.name, kfx::PathIn(folder, f.name)});
      } else if (!e.is_folder && kfx::SharedHistoryNumber(e.name, &n) && opt_.code.empty()) {
        files.push_back({n, "", e.name, folder});
      }
    }
    std::sort(files.begin(), files.end(), [](const HistoryFile& a, const HistoryFile& b) {
      return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
    });
    Table table({{"folder", Table::kLeft},
                 {"file", Table::kLeft},
                 {"records", Table::kRight},
                 {"first", Table::kLeft},
                 {"last", Table::kLeft},
                 {"last value", Table::kRight},
                 {"series", Table::kLeft}});
    Json rows = Json::array();
    std::string details;
    std::vector<std::pair<std::string, std::vector<Issue>>> flagged;
    for (const HistoryFile& f : files) {
      std::string bytes;
      if (!Read(f.path, &bytes, true)) continue;
      std::vector<Issue> issues;
      const std::vector<HistoryRecord> records = ReadHistory(bytes, &issues);
      std::vector<double> series;
      Json recs = Json::array();
      Table days({{"day", Table::kLeft}, {"value", Table::kRight}});
      for (const HistoryRecord& r : records) {
        series.push_back(r.value);
        recs.push_back({{"day", r.day}, {"stamp", r.stamp}, {"value", FloatJson(r.value)}});
        days.AddRow({r.day, FloatText(r.value)});
      }
      const std::string folder = f.folder_name.empty() ? "-" : f.folder_name;
      table.AddRow({folder, GbkToUtf8(f.name), std::to_string(records.size()),
                    records.empty() ? "" : records.front().day,
                    records.empty() ? "" : records.back().day,
                    records.empty() ? "" : FloatText(records.back().value), Sparkline(series)});
      rows.push_back({{"folder", f.folder_name}, {"file", GbkToUtf8(f.name)}, {"records", recs}});
      if (!opt_.code.empty() && !records.empty())
        details += fmt::format("\n  {}\n", Shown(f.path)) + days.Render("    ");
      if (!issues.empty()) flagged.push_back({f.path, issues});
    }
    doc_["history"] = {{"folder", Shown(selfdata)}, {"exists", exists}, {"files", rows}};
    if (!opt_.json) {
      Heading("Value histories (KSAVE)", selfdata,
              exists ? Count(files.size(), "file") : "no folder");
      if (!table.empty()) out_ += table.Render();
      out_ += details;
    }
    for (const auto& [path, issues] : flagged) {
      if (!opt_.json) out_ += fmt::format("  {}\n", Shown(path));
      Flag(path, issues, "    ");
    }
  }

  void Blocks() {
    const std::string folder = kfx::BlockDir(opt_.host_dir);
    std::vector<kfx::DirEntry> entries;
    const bool exists =
        env_->FolderExists(folder) &&
        env_->ListFolder(folder, std::string("*") + kfx::kBlockFileExt, &entries).ok();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const kfx::DirEntry& e) { return e.is_folder; }),
                  entries.end());
    std::sort(entries.begin(), entries.end(),
              [](const kfx::DirEntry& a, const kfx::DirEntry& b) { return a.name < b.name; });
    if (!opt_.json)
      Heading("Block files (KBLK)", folder, exists ? Count(entries.size(), "file") : "no folder");
    Json rows = Json::array();
    for (const kfx::DirEntry& e : entries) {
      const std::string path = kfx::PathIn(folder, e.name);
      std::string bytes;
      if (!Read(path, &bytes, true)) continue;
      std::vector<Issue> issues;
      const BlockFile block = ReadBlock(bytes, &issues);
      std::vector<std::string> codes;
      Json list = Json::array();
      for (const BlockCode& c : block.codes) {
        if (!Match(c.code)) continue;
        codes.push_back(GbkToUtf8(c.code));
        list.push_back({{"code", GbkToUtf8(c.code)}, {"offset", c.offset}});
      }
      rows.push_back({{"file", GbkToUtf8(e.name)}, {"bytes", bytes.size()}, {"codes", list}});
      if (!opt_.json) {
        out_ += fmt::format("  {}: {}\n", GbkToUtf8(e.name), Count(codes.size(), "code"));
        for (size_t i = 0; i < codes.size(); i += 8) {
          const auto first = codes.begin() + static_cast<std::ptrdiff_t>(i);
          const auto last =
              codes.begin() + static_cast<std::ptrdiff_t>(std::min(i + 8, codes.size()));
          out_ += "    " + Members(std::vector<std::string>(first, last), true) + "\n";
        }
      }
      Flag(path, issues, "    ");
    }
    doc_["blocks"] = {{"folder", Shown(folder)}, {"exists", exists}, {"files", rows}};
  }

  void Sets() {
    std::vector<kfx::DirEntry> entries;
    if (env_->FolderExists(kdata_)) env_->ListFolder(kdata_, "*", &entries);
    std::set<int32_t> sets;
    for (const kfx::DirEntry& e : entries) {
      int32_t n;
      if (e.is_folder && kfx::NumberNamed(e.name, &n)) sets.insert(n);
    }
    Table table({{"set", Table::kRight}, {"stocks", Table::kRight}, {"members", Table::kLeft}});
    Json rows = Json::array();
    for (const int32_t n : sets) {
      const std::string dir = kfx::SetFolder(kdata_, n);
      std::vector<kfx::DirEntry> markers;
      if (!env_->ListFolder(dir, kfx::kMarkerPattern, &markers).ok()) {
        Problem(dir, {"", "cannot be listed"});
        continue;
      }
      std::sort(markers.begin(), markers.end(),
                [](const kfx::DirEntry& a, const kfx::DirEntry& b) { return a.name < b.name; });
      std::vector<std::string> members;
      Json list = Json::array();
      for (const kfx::DirEntry& m : markers) {
        const std::string code = kfx::MarkerCode(m.name);
        if (!Match(code)) continue;
        members.push_back(GbkToUtf8(code) + (m.is_folder ? "/" : ""));
        Json member = {{"code", GbkToUtf8(code)}, {"folder", m.is_folder}};
        std::string bytes;
        float price;
        member["price"] = !m.is_folder && env_->ReadFile(kfx::PathIn(dir, m.name), &bytes).ok() &&
                                  MarkerPrice(bytes, &price)
                              ? FloatJson(price)
                              : Json(nullptr);
        list.push_back(member);
      }
      table.AddRow({std::to_string(n), std::to_string(markers.size()),
                    Members(members, !opt_.code.empty())});
      rows.push_back({{"set", n}, {"count", markers.size()}, {"members", list}});
    }
    doc_["sets"] = rows;
    if (!opt_.json) {
      Heading("Marker sets (KDIR)", kdata_, Count(sets.size(), "set"));
      if (!table.empty()) out_ += table.Render();
    }
  }

  const ShowOptions& opt_;
  kfx::Env* env_;
  std::string userdata_, kdata_;
  std::string out_;
  Json doc_ = Json::object();
  std::vector<std::string> problems_;
  std::vector<Json> problem_json_;
};

}  // namespace

ShowReport Show(const ShowOptions& options) { return Shower(options).Run(); }

}  // namespace kfxtool
