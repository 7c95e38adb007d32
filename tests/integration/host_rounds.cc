/*
 * Makes numbered rounds of library calls for a host, then works out from the same formulas what
 * each key must hold. MakeRound returns the changes the library refused; RefusalLine and
 * RefusalsIn turn these into text and back, and CheckRounds loosens or skips its expectations for
 * them. Keys built from the host's id are its own and can be checked exactly. The shared keys are
 * overwritten by every host, so SharedValues only reports them, and WriterOf splits such a value
 * into the host and round that wrote it.
 */
#include "host_rounds.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace kfx {

namespace {

// Rounds r and r + 20 write the same key: in 45 rounds, key 3 is written in rounds 3, 23 and 43.
constexpr int kOwnKeys = 20;  // KMEM2 numbers and KMEM1 slots a host reuses
// Rounds 4, 9, 14 ... each take off the tag made three rounds earlier, in rounds 1, 6, 11 ...
constexpr int kUntagEvery = 5;

// The host's own stock of round r: 6xxxxx, whose market code SH6xxxxx fits a
// block entry.
std::string OwnStock(int id, int r) { return std::to_string(600000 + id * 1000 + r); }
std::string PoolCode(int id, int r) { return "H" + std::to_string(id) + "R" + std::to_string(r); }
// Hosts stay apart only while k is below 1000: host 2 has 2000 to 2999. k is a reused key for
// KMEM2 but the round itself for KMEMBLK, so rounds must stay below 1000 too.
float OwnNumber(int id, int k) { return static_cast<float>(id * 1000 + k); }
// Host 1 has slots 20 to 39. An id of 0 would include slot 0, which all hosts share.
float OwnSlot(int id, int k) { return static_cast<float>(id * kOwnKeys + k); }
float F(int v) { return static_cast<float>(v); }

// The last round below `rounds` that wrote own key k; -1 when none did.
int LastRoundOf(int k, int rounds) {
  int last = -1;
  for (int r = k; r < rounds; r += kOwnKeys) last = r;
  return last;
}

// For r = 6, `by` is 9: true with 10 rounds, false with 9, since round 9 then never ran.
bool Untagged(int r, int rounds) {
  const int by = r + kUntagEvery - 2;  // round r + 3 takes round r's tag off
  return by < rounds && by % kUntagEvery == kUntagEvery - 1;
}

}  // namespace

// Host 3 in round 12 writes 30012. r must stay below 10000, and the result within 16777216, up to
// which a float holds each whole number exactly.
float SharedValue(int id, int r) { return F(id * 10000 + r); }

bool WriterOf(float value, int* id, int* r) {
  // The negated comparison also turns NaN away, which `value < 10000` would let pass. On false,
  // `id` and `r` are left unset.
  if (!(value >= 10000) || value != std::floor(value)) return false;
  const int v = static_cast<int>(value);
  *id = v / 10000;
  *r = v % 10000;
  return true;
}

// Run the rounds in ascending order from 0, because an untag needs the tag of round r - 3. Refused
// changes are noted, not repeated. Answers for the shared keys are ignored, as another host may
// overwrite them at once.
std::vector<Change> MakeRound(ExportCall call, int id, int r) {
  const std::string stock = OwnStock(id, r);
  const int k = r % kOwnKeys;
  std::vector<Change> refused;
  auto own = [&](Change change, float answer) {
    if (answer == -1.0f) refused.push_back(change);
  };
  own(Change::kValue, call("KMEM2", "600000", {1, OwnNumber(id, k), F(r)}));
  own(Change::kSlot, call("KMEM1", "", {1, OwnSlot(id, k), F(r)}));
  own(Change::kTag, call("KMEMBLK", "600000", {1, OwnNumber(id, r)}));
  if (r % kUntagEvery == kUntagEvery - 1)
    own(Change::kUntag, call("KMEMBLK", "600000", {0, OwnNumber(id, r - 3)}));
  own(Change::kPoolEntry, call("KSTK", PoolCode(id, r).c_str(), {1, 0, F(r)}));
  own(Change::kBlockEntry, call("KBLK", stock.c_str(), {1, 0}));
  own(Change::kHistory, call("KSAVE", stock.c_str(), {1, F(r)}));
  // A marker that could not be written answers 0, as one already there does.
  if (call("KDIR", stock.c_str(), {1, 1}) != 1.0f) refused.push_back(Change::kMarker);
  // The keys every host writes.
  call("KMEM2", "600000", {1, 1, SharedValue(id, r)});
  call("KMEM1", "", {1, 0, SharedValue(id, r)});
  call("KSTK", "SHARED", {1, 1, SharedValue(id, r)});
  return refused;
}

// Takes the id and number of rounds that were made, and returns a line for each mismatch; an empty
// list means that everything matched.
std::vector<std::string> CheckRounds(ExportCall call, int id, int rounds,
                                     const std::vector<Refusal>& refused) {
  auto was_refused = [&](int r, Change change) {
    for (const Refusal& f : refused)
      if (f.round == r && f.change == change) return true;
    return false;
  };
  std::vector<std::string> wrong;
  // `wanted` must not be empty, since the message reads its first value. Exact comparison works
  // because the expected values are small whole numbers.
  auto expect_one_of = [&](const std::string& what, float found, const std::vector<float>& wanted) {
    for (float w : wanted)
      if (found == w) return;
    std::string line = "host " + std::to_string(id) + ": " + what + " is " + std::to_string(found) +
                       ", not " + std::to_string(wanted.front());
    for (size_t i = 1; i < wanted.size(); ++i) line += " or " + std::to_string(wanted[i]);
    wrong.push_back(line);
  };
  auto expect = [&](const std::string& what, float found, float wanted) {
    expect_one_of(what, found, {wanted});
  };
  // What a key written in rounds k, k + kOwnKeys ... may hold: the value of
  // the last write that was made (none: 0), or of a refused one after it.
  auto key_values = [&](int k, Change change) {
    // With writes in rounds 2, 22 and 42 and only 42 refused, the list ends as 22 and 42. If only
    // 22 was refused, the write of round 42 clears the list and leaves 42 alone.
    std::vector<float> values = {0.0f};
    for (int r = k; r < rounds; r += kOwnKeys) {
      if (!was_refused(r, change)) values.clear();
      values.push_back(F(r));
    }
    return values;
  };
  for (int k = 0; k < kOwnKeys; ++k) {
    // With fewer than 20 rounds, the higher keys were never written.
    if (LastRoundOf(k, rounds) < 0) continue;
    expect_one_of("KMEM2 " + std::to_string(k), call("KMEM2", "600000", {2, OwnNumber(id, k)}),
                  key_values(k, Change::kValue));
    expect_one_of("slot " + std::to_string(k), call("KMEM1", "", {0, OwnSlot(id, k)}),
                  key_values(k, Change::kSlot));
  }
  for (int r = 0; r < rounds; ++r) {
    const std::string stock = OwnStock(id, r);
    const std::string round = " of round " + std::to_string(r);
    // The tag round r made and round r + 3 took off; a refusal of either
    // leaves it open.
    const bool untag_refused = Untagged(r, rounds) && was_refused(r + 3, Change::kUntag);
    const bool untagged = Untagged(r, rounds) && !untag_refused;
    // An untag that was made settles the tag at 0, even if the tagging was refused. Otherwise 1 is
    // expected only when neither change was refused.
    if (untagged || !(untag_refused || was_refused(r, Change::kTag))) {
      expect("tag" + round, call("KMEMBLK", "600000", {2, OwnNumber(id, r)}),
             untagged ? 0.0f : 1.0f);
    }
    // From here on each round has a key of its own, so no earlier write can tell what a refused
    // one left, and the check is skipped.
    if (!was_refused(r, Change::kPoolEntry))
      expect("pool entry" + round, call("KSTK", PoolCode(id, r).c_str(), {2, 3}), F(r));
    if (!was_refused(r, Change::kBlockEntry))
      expect("block entry" + round, call("KBLK", stock.c_str(), {6, 0}), 1.0f);
    if (!was_refused(r, Change::kHistory))
      expect("history" + round, call("KSAVE", stock.c_str(), {1, 8888}), F(r));
    if (!was_refused(r, Change::kMarker))
      expect("marker" + round, call("KDIR", stock.c_str(), {1, 6}), 1.0f);
  }
  return wrong;
}

namespace {

// Indexed by the value of Change, so the order must follow the enumerators. A name may hold no
// space and at most 15 characters, or RefusalsIn cannot read it back.
constexpr const char* kChangeNames[] = {"value",      "slot",        "tag",     "untag",
                                        "pool-entry", "block-entry", "history", "marker"};

}  // namespace

// Gives "refused 2 14 untag", for example, without a line end; the caller must separate the lines.
std::string RefusalLine(int id, const Refusal& refusal) {
  return "refused " + std::to_string(id) + " " + std::to_string(refusal.round) + " " +
         kChangeNames[static_cast<int>(refusal.change)];
}

std::vector<Refusal> RefusalsIn(const std::string& text, int id) {
  std::vector<Refusal> refusals;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts; `start` then passes the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    int line_id = 0, round = 0;
    char what[16] = {};
    // Other output and other hosts' refusals may stand in the same text; their lines are passed
    // over.
    if (std::sscanf(line.c_str(), "refused %d %d %15s", &line_id, &round, what) != 3 ||
        line_id != id)
      continue;
    for (int c = 0; c < static_cast<int>(std::size(kChangeNames)); ++c)
      if (std::string(what) == kChangeNames[c]) refusals.push_back({round, static_cast<Change>(c)});
  }
  return refusals;
}

// Each entry is the key's name and its value with six decimals, such as "KSTK 30012.000000", so
// lists from different hosts can be compared as text.
std::vector<std::string> SharedValues(ExportCall call) {
  return {
      "KMEM2 " + std::to_string(call("KMEM2", "600000", {2, 1})),
      "KMEM1 " + std::to_string(call("KMEM1", "", {0, 0})),
      "KSTK " + std::to_string(call("KSTK", "SHARED", {2, 3})),
  };
}

}  // namespace kfx
