#include "store/tag_list.h"

#include <cmath>

#include "host/codes.h"
#include "host/frame.h"
#include "store/key_text.h"

namespace kfx {

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFF;

TagList& AsTags(StoreList& list) { return static_cast<TagList&>(list); }

}  // namespace

std::vector<TagLine> ReadTagLines(const std::vector<std::string>& lines,
                                  std::vector<FileNote>* notes) {
  std::vector<TagLine> tags;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string key = Trim(lines[i]);
    TagLine t;
    t.line = static_cast<int64_t>(i) + 1;
    size_t end;
    if (MarkerAt(key, 0, &t.number, &end) && end < key.size()) {
      t.stock = key.substr(end);
      tags.push_back(std::move(t));
    } else if (!key.empty()) {
      Note(notes, FileNote::NoTagLine(t.line, lines[i]));
    }
  }
  return tags;
}

// Tags are found with and without regard to letter case, and the range test
// reads a stock's own tags by the text after their marker.
constexpr LineIndexing kTagLines = {/*fold_case=*/true, /*by_rest=*/true};

TagList::TagList(const std::vector<std::string>& lines) : lines_(lines, kTagLines) {}

std::string TagList::Text() const { return lines_.Text(); }

std::unique_ptr<StoreList> TagList::Clone() const {
  return std::unique_ptr<StoreList>(new TagList(*this));
}

Status TagList::Run(int32_t op, int32_t n, int32_t m, float quorum, const std::string& market,
                    StoreAnswer* answer) {
  switch (op) {
    case kUntag:
      *answer = n == 0 ? Clear() : Untag(n, market);
      break;
    case kAddTag:
      *answer = Tag(n, market);
      break;
    case kHasTag:
      *answer = HasTag(n, market);
      break;
    case kCountNumber:
      *answer = CountNumber(n);
      break;
    case kCountTags:
      *answer = CountLines();
      break;
    case kClearTags:
      *answer = Clear();
      break;
    case kHasRange:
      return HasRange(n, m, quorum, market, answer);
    default:
      *answer = {};
  }
  return Status::OK();
}

StoreAnswer TagList::Untag(int32_t n, const std::string& market) {
  const std::string key = MemoryKey(n, market);
  uint32_t first = kNoSlot;
  lines_.ForEachCandidate(lines_.Folded(key), [&](uint32_t slot) {
    if (!HoldsKey(lines_.Line(slot), key)) return false;
    first = slot;
    return true;
  });
  // Journaled whatever memory held: the file may hold the tag of another
  // host's that this one has not read yet.
  JournalAlways([n, market](StoreList& l) { AsTags(l).Untag(n, market); });
  if (first == kNoSlot) return {0, true};
  lines_.Remove(first);
  lines_.Tidy();
  return {1, true};
}

StoreAnswer TagList::Tag(int32_t n, const std::string& market) {
  const std::string key = MemoryKey(n, market);
  const std::string folded_key = lines_.Folded(key);
  bool held = false;
  lines_.ForEachCandidate(folded_key, [&](uint32_t slot) {
    held = HoldsKey(lines_.Folded(lines_.Line(slot)), folded_key);
    return held;
  });
  JournalAlways([n, market](StoreList& l) { AsTags(l).Tag(n, market); });
  if (held) return {0, true};  // the file may lack it (another host untagged it since)
  lines_.Append(key);
  return {1, true};
}

StoreAnswer TagList::HasTag(int32_t n, const std::string& market) {
  const std::string key = MemoryKey(n, market);  // has no blanks to trim
  bool equal = false;
  lines_.ForEachCandidate(lines_.Folded(key), [&](uint32_t slot) {
    equal = Trim(std::string(lines_.Line(slot))) == key;
    return equal;
  });
  return {equal ? 1.0f : 0.0f, false};
}

StoreAnswer TagList::CountNumber(int32_t n) {
  return {static_cast<float>(lines_.MarkerSlots(n).size), false};
}

StoreAnswer TagList::CountLines() { return {static_cast<float>(lines_.Count()), false}; }

StoreAnswer TagList::Clear() {
  lines_.Clear();
  JournalAlways([](StoreList& l) { AsTags(l).Clear(); });
  return {1, true};
}

Status TagList::HasRange(int32_t n, int32_t m, float quorum, const std::string& market,
                         StoreAnswer* answer) const {
  if (lines_.Count() == 0) {
    *answer = AnswerWithoutTrigger(0);
    return Status::OK();
  }
  int32_t q = 0;
  const Status rounded = RoundedArg(std::fabs(quorum), &q);
  if (!rounded.ok()) return rounded;
  int64_t need = static_cast<int64_t>(m) - n + 1;  // the count of numbers in the range
  if (q >= need) q = 0;
  if (q > 0) need = q;
  *answer = {1, false};
  if (need > 0) answer->value = RangeHits(n, m, need, market) >= need ? 1.0f : 0.0f;
  return Status::OK();
}

// A line counts when it is a number marker of the range followed by exactly
// the market code: only the lines that begin with a marker and go on with
// the market code are read, whatever the width of the range.
int64_t TagList::RangeHits(int32_t n, int32_t m, int64_t enough, const std::string& market) const {
  int64_t hits = 0;
  for (uint32_t slot : lines_.RestSlots(market)) {
    const std::string_view line = lines_.Line(slot);
    int32_t number;
    size_t end;
    // The increment comes last, so only a line that passed the other tests counts.
    if (MarkerAt(line, 0, &number, &end) && number >= n && number <= m &&
        line.substr(end) == market && ++hits >= enough) {
      break;
    }
  }
  return hits;
}

}  // namespace kfx
