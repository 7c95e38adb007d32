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

// Round r (from 0 to kMaxRounds - 1) of host id.
void MakeRound(ExportCall call, int id, int r);

// What a load finds of host id's rounds 0 ... rounds - 1: one line for each
// change missing or wrong; none when every one is there.
std::vector<std::string> CheckRounds(ExportCall call, int id, int rounds);

// The keys every host writes, as a load finds them: "what value" lines.
std::vector<std::string> SharedValues(ExportCall call);

// The value host id writes to the shared keys in round r, and back.
float SharedValue(int id, int r);
bool WriterOf(float value, int* id, int* r);

}  // namespace kfx
