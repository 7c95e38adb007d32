// The rounds of changes a test host makes on a data folder that other hosts
// share at the same time, and the check of what a later load finds. Each
// round of host `id` (1 ... 98) makes one change of every kind that is its
// own (no other host touches those keys, slots, tags, stocks, block entries,
// history files or markers) and writes the keys every host writes (a KMEM2
// value, a slot, a pool entry) with a value naming the host and the round.
#pragma once

#include <string>
#include <vector>

namespace kfx {

// One call of an export on a single bar; answers the result slot.
using ExportCall = float (*)(const char* name, const char* code, std::vector<float> args);

// A host's own stocks, keys and slots are its own up to round 999.
constexpr int kMaxRounds = 1000;

// The changes of its own a round makes.
enum class Change { kValue, kSlot, kTag, kUntag, kPoolEntry, kBlockEntry, kHistory, kMarker };

// A change of round `round` that its call refused: it answered -1 (KDIR's
// add: anything but 1, it answers 0 for a marker it could not write). The
// host does not count it as made; a load may find it made or not.
struct Refusal {
  int round;
  Change change;
};

// Round r (from 0 to kMaxRounds - 1) of host id; answers the changes its
// calls refused.
std::vector<Change> MakeRound(ExportCall call, int id, int r);

// What a load finds of host id's rounds 0 ... rounds - 1: one line for each
// change missing or wrong; none when every one is there. A refused change
// may be there or not; the change it would have replaced counts as there.
std::vector<std::string> CheckRounds(ExportCall call, int id, int rounds,
                                     const std::vector<Refusal>& refused = {});

// A refusal of host id as a line of a host's output ("refused ID R WHAT"),
// and back: the refusals of host id among such lines of `text`.
std::string RefusalLine(int id, const Refusal& refusal);
std::vector<Refusal> RefusalsIn(const std::string& text, int id);

// The keys every host writes, as a load finds them: "what value" lines.
std::vector<std::string> SharedValues(ExportCall call);

// The value host id writes to the shared keys in round r, and back.
float SharedValue(int id, int r);
bool WriterOf(float value, int* id, int* r);

}  // namespace kfx
