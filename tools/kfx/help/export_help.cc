#include "kfx/help/export_help.h"

#include <fmt/format.h>

#include <cctype>
#include <vector>

#include "guide_functions.h"
#include "kfx/help/markdown.h"
#include "kfx/text/letter_case.h"
#include "kfx/text/messages.h"
#include "kfx/text/table.h"

namespace kfxtool {

namespace {

// Columns of the help: what an 80-column console shows without wrapping.
constexpr size_t kWidth = 79;

// The exports a heading "KMEM1 and KMEMDATA1: numbered slots" is about; the
// Chinese guide's headings put them before a full-width colon: "KMEM1 和
// KMEMDATA1：编号变量".
std::vector<std::string> HeadingNames(const std::string& heading) {
  std::vector<std::string> names;
  std::string word;
  const std::string names_part = heading.substr(0, std::min(heading.find(':'), heading.find("：")));
  for (char c : names_part + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
      continue;
    }
    if (!word.empty() && word != "and") names.push_back(word);
    word.clear();
  }
  return names;
}

// The blocks of the export's section in `guide`: its "###" heading and what
// follows up to the next heading; empty when no section is about it.
std::vector<MdBlock> SectionIn(const char* guide, const std::string& name) {
  const std::string wanted = Upper(name);
  std::vector<MdBlock> section;
  bool inside = false;
  for (MdBlock& b : ParseMarkdown(guide)) {
    if (b.kind == MdBlock::kHeading) {
      if (inside) break;
      for (const std::string& n : HeadingNames(b.text))
        if (b.level == 3 && n == wanted) inside = true;
    }
    if (inside) section.push_back(std::move(b));
  }
  return section;
}

// The export's section in the guide of the language chosen; the English
// one when the Chinese guide lacks it. *chinese tells which.
std::vector<MdBlock> Section(const std::string& name, bool* chinese = nullptr) {
  if (Language() == Lang::kChinese) {
    std::vector<MdBlock> section = SectionIn(GuideFunctionsChinese(), name);
    if (chinese != nullptr) *chinese = !section.empty();
    if (!section.empty()) return section;
  }
  if (chinese != nullptr) *chinese = false;
  return SectionIn(GuideFunctions(), name);
}

// The paragraph holding the call "`KMEM2(operation, ...)`", and the call.
const MdBlock* SignatureParagraph(const std::vector<MdBlock>& section, std::string* call) {
  if (section.empty()) return nullptr;
  for (const MdBlock& b : section) {
    if (b.kind != MdBlock::kParagraph) continue;
    for (const std::string& span : CodeSpans(b.text))
      for (const std::string& n : HeadingNames(section[0].text))
        if (span.rfind(n + "(", 0) == 0 && span.back() == ')') {
          *call = span;
          return &b;
        }
  }
  return nullptr;
}

std::string Paragraph(const std::string& text) {
  std::string out;
  for (const std::string& line : Wrap(PlainText(text), kWidth - 2)) out += "  " + line + "\n";
  return out;
}

}  // namespace

const char* GuideFunctions() { return kGuideFunctions; }

const char* GuideFunctionsChinese() { return kGuideFunctionsChinese; }

std::string ExportSignature(const std::string& name) {
  std::string call;
  if (SignatureParagraph(Section(name), &call) == nullptr) return std::string();
  return Upper(name) + call.substr(call.find('('));
}

std::string TooFewArguments(const std::string& name) {
  return Tr(Msg::kTooFewArguments, Upper(name), ExportSignature(name));
}

std::string ExportHelp(const std::string& name) {
  bool chinese = false;
  const std::vector<MdBlock> section = Section(name, &chinese);
  if (section.empty()) return std::string();
  std::string call;
  const MdBlock* signature = SignatureParagraph(section, &call);
  std::string out = PlainText(section[0].text) + "\n";
  // What it keeps (the first paragraph), the call, then the tables and examples.
  bool first = true;
  for (const MdBlock& b : section) {
    if (b.kind == MdBlock::kParagraph && (first || &b == signature)) {
      out += "\n" + Paragraph(b.text);
      first = false;
    } else if (b.kind == MdBlock::kTable && !b.rows.empty()) {
      std::vector<Table::Column> columns;
      for (const std::string& h : b.rows[0]) columns.push_back({PlainText(h), Table::kLeft});
      Table table(columns);
      for (size_t r = 1; r < b.rows.size(); ++r) {
        std::vector<std::string> cells;
        for (const std::string& c : b.rows[r]) cells.push_back(PlainText(c));
        table.AddRow(cells);
      }
      out += "\n" + table.RenderWithin(kWidth);
    } else if (b.kind == MdBlock::kCode) {
      out += "\n" + Tr(Msg::kExportHelpInFormula) + "\n";
      for (size_t at = 0; at < b.code.size();) {
        const size_t end = b.code.find('\n', at);
        out += "  " + b.code.substr(at, end - at) + "\n";
        at = end == std::string::npos ? b.code.size() : end + 1;
      }
    }
  }
  out += "\n";
  for (const std::string& line :
       Wrap(Tr(Msg::kExportHelpTry, Upper(name), chinese ? "docs/zh-CN/guide.md" : "docs/guide.md",
               PlainText(section[0].text)),
            kWidth))
    out += line + "\n";
  return out;
}

}  // namespace kfxtool
