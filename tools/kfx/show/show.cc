#include "kfx/show/show.h"

#include "kfx/show/show_model.h"
#include "kfx/text/messages.h"

namespace kfxtool {

const char* const kShowSections[7] = {"pool",    "kmem2",  "kmemblk", "kmem1",
                                      "history", "blocks", "sets"};

ShowReport Show(const ShowOptions& options) {
  const ShowModel model = ReadShowModel(options);
  ShowReport report;
  report.output = options.json ? RenderJson(model) : RenderText(model);
  for (const Problem& p : Problems(model)) {
    const std::string what =
        p.note.where.empty() ? p.note.what : Tr(Msg::kShowLabeled, p.note.where, p.note.what);
    report.problems.push_back(Tr(Msg::kShowLabeled, p.file, what));
  }
  return report;
}

}  // namespace kfxtool
