// `kfx show` as tables: a heading per section, its table, and a line starting
// with "!" for each place a file is not as the library writes it.
#include <fmt/format.h>

#include "kfx/console.h"
#include "kfx/show_model.h"
#include "kfx/system.h"
#include "kfx/table.h"
#include "store/pool.h"

namespace kfxtool {

namespace {

constexpr size_t kListedMembers = 10;
constexpr size_t kCodesPerLine = 8;

// Every count but 1 takes the s: 0 gives "0 files", 1 gives "1 file". The noun passed in must
// therefore form its plural with a plain s.
std::string Count(size_t n, const char* thing) {
  return fmt::format("{} {}{}", n, thing, n == 1 ? "" : "s");
}

// Up to kListedMembers items and a count of the rest, unless `all`.
std::string Members(const std::vector<std::string>& items, bool all) {
  std::string out;
  // With 12 items and `all` false, ten are joined by spaces and " … +2 more" follows; exactly ten
  // items get no suffix.
  for (size_t i = 0; i < items.size() && (all || i < kListedMembers); ++i)
    out += (i ? " " : "") + items[i];
  if (!all && items.size() > kListedMembers)
    out += fmt::format(" … +{} more", items.size() - kListedMembers);
  return out;
}

// Builds the whole report in out_, each section method appending its part. The model is held by
// reference, so it must outlive the writer.
class TextWriter {
 public:
  explicit TextWriter(const ShowModel& m) : m_(m) {}

  // A section the model leaves unset is skipped, heading included; one that is set but has no file
  // still gets a heading that says so. Call this once per writer, since out_ is not cleared and a
  // second call would append the report again.
  std::string Write() {
    out_ += fmt::format("Data folder {}  (data files *{})\n", m_.userdata, m_.ext);
    if (m_.pool) Pool(*m_.pool);
    if (m_.values) Values(*m_.values);
    if (m_.tags) Tags(*m_.tags);
    if (m_.slots) Slots(*m_.slots);
    if (m_.history) History(*m_.history);
    if (m_.blocks) Blocks(*m_.blocks);
    if (m_.sets) Sets(*m_.sets);
    return out_;
  }

 private:
  void Heading(const std::string& title, const std::string& path, const std::string& summary) {
    out_ += fmt::format("\n{} — {}: {}\n", title, ShownPath(m_, path), summary);
  }
  // The indent follows the nesting: two spaces under a section's table, four under a file named
  // within a section.
  void Flag(const ShownFile& file, const std::string& indent = "  ") {
    for (const NoteText& i : Describe(file.notes))
      out_ += fmt::format("{}! {}: {}\n", indent, i.where, i.what);
  }
  // An empty table adds nothing, so its column titles do not stand alone under the heading.
  void Add(const Table& table) {
    if (!table.empty()) out_ += table.Render();
  }

  void Pool(const PoolSection& s) {
    // Rows are gathered first, but the calls at the end set the order of the output: heading,
    // table, then notes. The other table sections work the same way.
    Table table({{"index", Table::kRight},
                 {"code", Table::kLeft},
                 {"entered", Table::kLeft},
                 {"last", Table::kLeft},
                 {"entry price", Table::kRight},
                 {"value 1", Table::kRight},
                 {"value 2", Table::kRight}});
    for (const PoolRow& e : s.rows)
      table.AddRow({std::to_string(e.index), GbkToUtf8(e.code), GbkToUtf8(e.entry_date),
                    GbkToUtf8(e.last_date), FloatText(e.entry_price), DoubleText(e.value1),
                    DoubleText(e.value2)});
    // The count comes from s.held, not from the number of rows in the table.
    Heading("Stock pool (KSTK)", s.file.path,
            s.file.exists ? fmt::format("{} of {} entries hold a stock", s.held, kfx::kPoolEntries)
                          : "no file yet, the pool is empty");
    Add(table);
    Flag(s.file);
  }

  void Values(const ValuesSection& s) {
    Table table({{"number", Table::kRight},
                 {"stock", Table::kLeft},
                 {"value", Table::kRight},
                 {"line", Table::kRight}});
    // The value column shows the line's own text rather than a number formatted anew, and the line
    // number lets the user find it in the file.
    for (const kfx::ValueLine& v : s.rows)
      table.AddRow({std::to_string(v.number), GbkToUtf8(v.stock), GbkToUtf8(v.text),
                    std::to_string(v.line)});
    Heading("Keyed values (KMEM2, KMEMDATA2)", s.file.path,
            s.file.exists
                ? fmt::format("{} in {}", Count(s.values, "value"), Count(s.lines, "line"))
                : "no file yet");
    Add(table);
    Flag(s.file);
  }

  void Tags(const TagsSection& s) {
    Table table({{"number", Table::kRight}, {"stocks", Table::kRight}, {"tagged", Table::kLeft}});
    for (const auto& [number, stocks] : s.groups) {
      std::vector<std::string> shown;
      for (const std::string& stock : stocks) shown.push_back(GbkToUtf8(stock));
      // The stocks column gives the full count even where the list is cut: 12 stocks show as 12,
      // ten codes and "… +2 more". For a single stock the list is written out whole.
      table.AddRow(
          {std::to_string(number), std::to_string(stocks.size()), Members(shown, m_.one_stock)});
    }
    Heading("Tags (KMEMBLK)", s.file.path,
            s.file.exists
                ? fmt::format("{} in {}", Count(s.groups.size(), "number"), Count(s.lines, "line"))
                : "no file yet");
    Add(table);
    Flag(s.file);
  }

  void Slots(const SlotsSection& s) {
    Table table({{"slot", Table::kRight}, {"text", Table::kRight}, {"reads as", Table::kRight}});
    // The slot's text stands beside the number it is read as, so a difference between the two can
    // be seen.
    for (const kfx::SlotLine& slot : s.slots)
      table.AddRow({std::to_string(slot.slot), GbkToUtf8(slot.text), FloatText(slot.value)});
    Heading("Slots (KMEM1, KMEMDATA1)", s.file.path,
            s.file.exists ? fmt::format("{} of {} slots hold a value", s.slots.size(), s.lines)
                          : "no file yet");
    Add(table);
    Flag(s.file);
  }

  void History(const HistorySection& s) {
    Table table({{"folder", Table::kLeft},
                 {"file", Table::kLeft},
                 {"records", Table::kRight},
                 {"first", Table::kLeft},
                 {"last", Table::kLeft},
                 {"last value", Table::kRight},
                 {"series", Table::kLeft}});
    // The day tables are collected here while the loop fills the summary table, because they are
    // printed after it.
    std::string details;
    for (const HistoryFile& f : s.files) {
      if (!f.file.exists) continue;
      std::vector<double> series;
      Table days({{"day", Table::kLeft}, {"value", Table::kRight}});
      for (const HistoryDay& d : f.days) {
        series.push_back(d.value);
        days.AddRow({d.day, FloatText(d.value)});
      }
      // front() and back() must not be called on an empty vector, so a file without days gets 0
      // records and blank first, last and last value cells.
      const bool none = f.days.empty();
      table.AddRow({f.folder_name.empty() ? "-" : f.folder_name, NameText(f.name),
                    std::to_string(f.days.size()), none ? "" : f.days.front().day,
                    none ? "" : f.days.back().day, none ? "" : FloatText(f.days.back().value),
                    Sparkline(series)});
      // Day by day values are printed only when the model is for one stock; otherwise the
      // sparkline stands for them.
      if (m_.one_stock && !none)
        details += fmt::format("\n  {}\n", ShownPath(m_, f.file.path)) + days.Render("    ");
    }
    Heading("Value histories (KSAVE)", s.folder,
            s.exists ? Count(s.files.size(), "file") : "no folder");
    Add(table);
    out_ += details;
    // Notes wait for a second pass so that they follow all the tables. Each group is put under its
    // file's path, since the section covers several files.
    for (const HistoryFile& f : s.files) {
      if (f.file.notes.empty()) continue;
      out_ += fmt::format("  {}\n", ShownPath(m_, f.file.path));
      Flag(f.file, "    ");
    }
  }

  void Blocks(const BlocksSection& s) {
    Heading("Block files (KBLK)", s.folder, s.exists ? Count(s.files.size(), "file") : "no folder");
    for (const BlockShown& b : s.files) {
      if (!b.file.exists) continue;
      std::vector<std::string> codes;
      for (const kfx::BlockEntry& c : b.codes) codes.push_back(GbkToUtf8(c.code));
      out_ += fmt::format("  {}: {}\n", NameText(b.name), Count(codes.size(), "code"));
      // Rows of eight: 20 codes start rows at 0, 8 and 16, and std::min ends the last one at 20
      // instead of 24. An empty list prints "0 codes" and no rows.
      for (size_t i = 0; i < codes.size(); i += kCodesPerLine) {
        const auto first = codes.begin() + static_cast<std::ptrdiff_t>(i);
        const auto last =
            codes.begin() + static_cast<std::ptrdiff_t>(std::min(i + kCodesPerLine, codes.size()));
        // Passing true makes Members join the row without cutting it, whatever the two limits are
        // set to.
        out_ += "    " + Members(std::vector<std::string>(first, last), true) + "\n";
      }
      Flag(b.file, "    ");
    }
  }

  void Sets(const SetsSection& s) {
    Table table({{"set", Table::kRight}, {"stocks", Table::kRight}, {"members", Table::kLeft}});
    for (const SetShown& set : s.sets) {
      if (!set.listed) continue;
      std::vector<std::string> members;
      // A trailing slash marks a member that is a folder.
      for (const SetMember& m : set.members)
        members.push_back(NameText(m.code) + (m.folder ? "/" : ""));
      table.AddRow(
          {std::to_string(set.number), std::to_string(set.count), Members(members, m_.one_stock)});
    }
    Heading("Marker sets (KDIR)", s.folder, Count(s.sets.size(), "set"));
    Add(table);
  }

  const ShowModel& m_;
  std::string out_;
};

}  // namespace

// Write returns a copy of out_, so the text outlives the temporary writer.
std::string RenderText(const ShowModel& model) { return TextWriter(model).Write(); }

}  // namespace kfxtool
