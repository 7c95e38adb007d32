// `kfx show --json`: the model as one JSON document, the sections asked for
// and always the problems.
#include <charconv>
#include <nlohmann/json.hpp>

#include "kfx/show/show_model.h"
#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/table.h"

namespace kfxtool {

namespace {

using Json = nlohmann::ordered_json;

// A float for JSON: the shortest decimal that reads back as the same float,
// not the float's exact binary value (10.3, not 10.300000190734863).
Json FloatJson(float v) {
  double d;
  const std::string text = FloatText(v);
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  return r.ec == std::errc() ? Json(d) : Json(nullptr);
}

// A double that holds a float widened (the pool's numbers) as that float's
// shortest decimal (10.6, not 10.600000381469727); any other as it is.
Json WidenedJson(double v) {
  return IsWidenedFloat(v) ? FloatJson(static_cast<float>(v)) : Json(v);
}

Json Pool(const ShowModel& m, const PoolSection& s) {
  Json rows = Json::array();
  for (const PoolRow& e : s.rows)
    rows.push_back({{"index", e.index},
                    {"code", GbkToUtf8(e.code)},
                    {"entry_date", GbkToUtf8(e.entry_date)},
                    {"last_date", GbkToUtf8(e.last_date)},
                    {"entry_time", e.entry_time},
                    {"entry_price", FloatJson(e.entry_price)},
                    {"value1", WidenedJson(e.value1)},
                    {"value2", WidenedJson(e.value2)}});
  return {{"file", ShownPath(m, s.file.path)}, {"exists", s.file.exists}, {"entries", rows}};
}

Json Values(const ShowModel& m, const ValuesSection& s) {
  Json rows = Json::array();
  for (const kfx::ValueLine& v : s.rows)
    rows.push_back({{"line", v.line},
                    {"number", v.number},
                    {"stock", GbkToUtf8(v.stock)},
                    {"text", GbkToUtf8(v.text)},
                    {"value", v.readable ? FloatJson(v.value) : Json(nullptr)}});
  return {{"file", ShownPath(m, s.file.path)},
          {"exists", s.file.exists},
          {"lines", s.lines},
          {"values", rows}};
}

Json Tags(const ShowModel& m, const TagsSection& s) {
  Json rows = Json::array();
  for (const auto& [number, stocks] : s.groups) {
    Json shown = Json::array();
    for (const std::string& stock : stocks) shown.push_back(GbkToUtf8(stock));
    rows.push_back({{"number", number}, {"stocks", shown}});
  }
  return {{"file", ShownPath(m, s.file.path)},
          {"exists", s.file.exists},
          {"lines", s.lines},
          {"groups", rows}};
}

Json Slots(const ShowModel& m, const SlotsSection& s) {
  Json rows = Json::array();
  for (const kfx::SlotLine& slot : s.slots)
    rows.push_back(
        {{"slot", slot.slot}, {"text", GbkToUtf8(slot.text)}, {"value", FloatJson(slot.value)}});
  return {{"file", ShownPath(m, s.file.path)},
          {"exists", s.file.exists},
          {"lines", s.lines},
          {"slots", rows}};
}

Json History(const ShowModel& m, const HistorySection& s) {
  Json rows = Json::array();
  for (const HistoryFile& f : s.files) {
    if (!f.file.exists) continue;
    Json records = Json::array();
    for (const HistoryDay& d : f.days)
      records.push_back({{"day", d.day}, {"stamp", d.stamp}, {"value", FloatJson(d.value)}});
    rows.push_back({{"folder", f.folder_name}, {"file", NameText(f.name)}, {"records", records}});
  }
  return {{"folder", ShownPath(m, s.folder)}, {"exists", s.exists}, {"files", rows}};
}

Json Blocks(const ShowModel& m, const BlocksSection& s) {
  Json rows = Json::array();
  for (const BlockShown& b : s.files) {
    if (!b.file.exists) continue;
    Json codes = Json::array();
    for (const kfx::BlockEntry& c : b.codes)
      codes.push_back({{"code", GbkToUtf8(c.code)}, {"offset", c.offset}});
    rows.push_back({{"file", NameText(b.name)}, {"bytes", b.bytes}, {"codes", codes}});
  }
  return {{"folder", ShownPath(m, s.folder)}, {"exists", s.exists}, {"files", rows}};
}

Json Sets(const SetsSection& s) {
  Json rows = Json::array();
  for (const SetShown& set : s.sets) {
    if (!set.listed) continue;
    Json members = Json::array();
    for (const SetMember& member : set.members)
      members.push_back({{"code", NameText(member.code)},
                         {"folder", member.folder},
                         {"price", member.price ? FloatJson(*member.price) : Json(nullptr)}});
    rows.push_back({{"set", set.number}, {"count", set.count}, {"members", members}});
  }
  return rows;
}

}  // namespace

std::string RenderJson(const ShowModel& m) {
  Json doc = Json::object();
  if (m.pool) doc["pool"] = Pool(m, *m.pool);
  if (m.values) doc["kmem2"] = Values(m, *m.values);
  if (m.tags) doc["kmemblk"] = Tags(m, *m.tags);
  if (m.slots) doc["kmem1"] = Slots(m, *m.slots);
  if (m.history) doc["history"] = History(m, *m.history);
  if (m.blocks) doc["blocks"] = Blocks(m, *m.blocks);
  if (m.sets) doc["sets"] = Sets(*m.sets);
  Json problems = Json::array();
  // In English whatever the language chosen: a program may read them.
  for (const Problem& p : Problems(m, Lang::kEnglish))
    problems.push_back({{"file", p.file}, {"where", p.note.where}, {"what", p.note.what}});
  doc["problems"] = problems;
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace kfxtool
