// `kfx show` as tables: a heading per section, its table, and a line starting
// with "!" for each place a file is not as the library writes it.
#include <fmt/format.h>

#include "kfx/show/show_model.h"
#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/messages.h"
#include "kfx/text/table.h"
#include "store/pool.h"

namespace kfxtool {

namespace {

constexpr size_t kListedMembers = 10;
constexpr size_t kCodesPerLine = 8;

// "1 file", "3 files": the message for one and the one for many.
std::string Count(size_t n, Msg one, Msg many) { return Tr(n == 1 ? one : many, n); }

// Up to kListedMembers items and a count of the rest, unless `all`.
std::string Members(const std::vector<std::string>& items, bool all) {
  std::string out;
  for (size_t i = 0; i < items.size() && (all || i < kListedMembers); ++i)
    out += (i ? " " : "") + items[i];
  if (!all && items.size() > kListedMembers)
    out += " " + Tr(Msg::kShowMore, items.size() - kListedMembers);
  return out;
}

class TextWriter {
 public:
  explicit TextWriter(const ShowModel& m) : m_(m) {}

  std::string Write() {
    out_ += Tr(Msg::kShowDataFolder, NameText(m_.userdata), m_.ext) + "\n";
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
    out_ += "\n" + Tr(Msg::kShowHeading, title, ShownPath(m_, path), summary) + "\n";
  }
  void Flag(const ShownFile& file, const std::string& indent = "  ") {
    for (const NoteText& i : Describe(file.notes))
      out_ += indent + "! " + (i.where.empty() ? i.what : Tr(Msg::kShowLabeled, i.where, i.what)) +
              "\n";
  }
  void Add(const Table& table) {
    if (!table.empty()) out_ += table.Render();
  }

  void Pool(const PoolSection& s) {
    Table table({{Tr(Msg::kShowPoolIndex), Table::kRight},
                 {Tr(Msg::kShowPoolCode), Table::kLeft},
                 {Tr(Msg::kShowPoolEntered), Table::kLeft},
                 {Tr(Msg::kShowPoolLast), Table::kLeft},
                 {Tr(Msg::kShowPoolEntryPrice), Table::kRight},
                 {Tr(Msg::kShowPoolValue1), Table::kRight},
                 {Tr(Msg::kShowPoolValue2), Table::kRight}});
    for (const PoolRow& e : s.rows)
      table.AddRow({std::to_string(e.index), GbkToUtf8(e.code), GbkToUtf8(e.entry_date),
                    GbkToUtf8(e.last_date), FloatText(e.entry_price), WidenedText(e.value1),
                    WidenedText(e.value2)});
    Heading(Tr(Msg::kShowPoolTitle), s.file.path,
            s.file.exists ? Tr(Msg::kShowPoolHeld, s.held, kfx::kPoolEntries)
                          : Tr(Msg::kShowPoolNoFile));
    Add(table);
    Flag(s.file);
  }

  void Values(const ValuesSection& s) {
    Table table({{Tr(Msg::kShowColNumber), Table::kRight},
                 {Tr(Msg::kShowColStock), Table::kLeft},
                 {Tr(Msg::kShowColValue), Table::kRight},
                 {Tr(Msg::kShowColLine), Table::kRight}});
    for (const kfx::ValueLine& v : s.rows)
      table.AddRow({std::to_string(v.number), GbkToUtf8(v.stock), GbkToUtf8(v.text),
                    std::to_string(v.line)});
    Heading(Tr(Msg::kShowValuesTitle), s.file.path,
            s.file.exists
                ? Tr(Msg::kShowValuesIn, Count(s.values, Msg::kShowValues1, Msg::kShowValues),
                     Count(s.lines, Msg::kShowLines1, Msg::kShowLines))
                : Tr(Msg::kShowNoFileYet));
    Add(table);
    Flag(s.file);
  }

  void Tags(const TagsSection& s) {
    Table table({{Tr(Msg::kShowColNumber), Table::kRight},
                 {Tr(Msg::kShowColStocks), Table::kRight},
                 {Tr(Msg::kShowColTagged), Table::kLeft}});
    for (const auto& [number, stocks] : s.groups) {
      std::vector<std::string> shown;
      for (const std::string& stock : stocks) shown.push_back(GbkToUtf8(stock));
      table.AddRow(
          {std::to_string(number), std::to_string(stocks.size()), Members(shown, m_.one_stock)});
    }
    Heading(Tr(Msg::kShowTagsTitle), s.file.path,
            s.file.exists ? Tr(Msg::kShowValuesIn,
                               Count(s.groups.size(), Msg::kShowNumbers1, Msg::kShowNumbers),
                               Count(s.lines, Msg::kShowLines1, Msg::kShowLines))
                          : Tr(Msg::kShowNoFileYet));
    Add(table);
    Flag(s.file);
  }

  void Slots(const SlotsSection& s) {
    Table table({{Tr(Msg::kShowColSlot), Table::kRight},
                 {Tr(Msg::kShowColText), Table::kRight},
                 {Tr(Msg::kShowColReadsAs), Table::kRight}});
    for (const kfx::SlotLine& slot : s.slots)
      table.AddRow({std::to_string(slot.slot), GbkToUtf8(slot.text), FloatText(slot.value)});
    Heading(
        Tr(Msg::kShowSlotsTitle), s.file.path,
        s.file.exists ? Tr(Msg::kShowSlotsHeld, s.slots.size(), s.lines) : Tr(Msg::kShowNoFileYet));
    Add(table);
    Flag(s.file);
  }

  void History(const HistorySection& s) {
    Table table({{Tr(Msg::kShowColFolder), Table::kLeft},
                 {Tr(Msg::kShowColFile), Table::kLeft},
                 {Tr(Msg::kShowColRecords), Table::kRight},
                 {Tr(Msg::kShowColFirst), Table::kLeft},
                 {Tr(Msg::kShowColLast), Table::kLeft},
                 {Tr(Msg::kShowColLastValue), Table::kRight},
                 {Tr(Msg::kShowColSeries), Table::kLeft}});
    std::string details;
    for (const HistoryFile& f : s.files) {
      if (!f.file.exists) continue;
      std::vector<double> series;
      Table days({{Tr(Msg::kShowColDay), Table::kLeft}, {Tr(Msg::kShowColValue), Table::kRight}});
      for (const HistoryDay& d : f.days) {
        series.push_back(d.value);
        days.AddRow({d.day, FloatText(d.value)});
      }
      const bool none = f.days.empty();
      table.AddRow({f.folder_name.empty() ? "-" : f.folder_name, NameText(f.name),
                    std::to_string(f.days.size()), none ? "" : f.days.front().day,
                    none ? "" : f.days.back().day, none ? "" : FloatText(f.days.back().value),
                    Sparkline(series)});
      if (m_.one_stock && !none)
        details += fmt::format("\n  {}\n", ShownPath(m_, f.file.path)) + days.Render("    ");
    }
    Heading(Tr(Msg::kShowHistoryTitle), s.folder,
            s.exists ? Count(s.files.size(), Msg::kShowFiles1, Msg::kShowFiles)
                     : Tr(Msg::kShowNoFolder));
    Add(table);
    out_ += details;
    for (const HistoryFile& f : s.files) {
      if (f.file.notes.empty()) continue;
      out_ += fmt::format("  {}\n", ShownPath(m_, f.file.path));
      Flag(f.file, "    ");
    }
  }

  void Blocks(const BlocksSection& s) {
    Heading(Tr(Msg::kShowBlocksTitle), s.folder,
            s.exists ? Count(s.files.size(), Msg::kShowFiles1, Msg::kShowFiles)
                     : Tr(Msg::kShowNoFolder));
    for (const BlockShown& b : s.files) {
      if (!b.file.exists) continue;
      std::vector<std::string> codes;
      for (const kfx::BlockEntry& c : b.codes) codes.push_back(GbkToUtf8(c.code));
      out_ += "  " +
              Tr(Msg::kShowLabeled, NameText(b.name),
                 Count(codes.size(), Msg::kShowCodes1, Msg::kShowCodes)) +
              "\n";
      for (size_t i = 0; i < codes.size(); i += kCodesPerLine) {
        const auto first = codes.begin() + static_cast<std::ptrdiff_t>(i);
        const auto last =
            codes.begin() + static_cast<std::ptrdiff_t>(std::min(i + kCodesPerLine, codes.size()));
        out_ += "    " + Members(std::vector<std::string>(first, last), true) + "\n";
      }
      Flag(b.file, "    ");
    }
  }

  void Sets(const SetsSection& s) {
    Table table({{Tr(Msg::kShowColSet), Table::kRight},
                 {Tr(Msg::kShowColStocks), Table::kRight},
                 {Tr(Msg::kShowColMembers), Table::kLeft}});
    for (const SetShown& set : s.sets) {
      if (!set.listed) continue;
      std::vector<std::string> members;
      for (const SetMember& m : set.members)
        members.push_back(NameText(m.code) + (m.folder ? "/" : ""));
      table.AddRow(
          {std::to_string(set.number), std::to_string(set.count), Members(members, m_.one_stock)});
    }
    Heading(Tr(Msg::kShowSetsTitle), s.folder,
            Count(s.sets.size(), Msg::kShowSets1, Msg::kShowSets));
    Add(table);
  }

  const ShowModel& m_;
  std::string out_;
};

}  // namespace

std::string RenderText(const ShowModel& model) { return TextWriter(model).Write(); }

}  // namespace kfxtool
