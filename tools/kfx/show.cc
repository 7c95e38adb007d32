/*
 * Reads the data folder once into a model, then takes both the rendered output and the problem
 * lines from it, so the two agree.
 */
#include "kfx/show.h"

#include <fmt/format.h>

#include "kfx/show_model.h"

namespace kfxtool {

const char* const kShowSections[7] = {"pool",    "kmem2",  "kmemblk", "kmem1",
                                      "history", "blocks", "sets"};

ShowReport Show(const ShowOptions& options) {
  const ShowModel model = ReadShowModel(options);
  ShowReport report;
  report.output = options.json ? RenderJson(model) : RenderText(model);
  for (const Problem& p : Problems(model)) {
    // Without a place the line is "file: what", with no empty part between.
    const std::string where = p.note.where.empty() ? "" : p.note.where + ": ";
    report.problems.push_back(fmt::format("{}: {}{}", p.file, where, p.note.what));
  }
  return report;
}

}  // namespace kfxtool
