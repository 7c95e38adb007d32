// The background saver: one thread per loading of the library that writes
// what changed in memory to its file, off the calls' path.
//
// A burst of changes is written once: a target is saved when no change has
// come for `quiet` milliseconds, or `longest` milliseconds after the first
// change that is not on disk yet, whichever comes first. So a change is on
// disk soon after its burst ends, and a burst that never ends is still
// written every few seconds. The thread is started by the first change after
// load and runs until the unload stops it; no call ever waits for a save.
//
// The saver knows its targets only by number and a save function; each
// target keeps its own lock, which the save function takes to copy what it
// writes. Lock order: a target's lock, then the saver's own; the saver never
// holds its own lock while it saves.
#pragma once

#include <cstdint>
#include <string>

namespace kfx {

// What the saver writes, by number.
enum SaveTarget : int {
  kSaveMemBlk,
  kSaveMemData1,
  kSaveMemData2,
  kSavePool,
  kSaveSyncs,  // files the calls wrote, synced by the saver itself
  kSaveTargets
};

// Writes one target. Runs on the saver's thread. False when the write
// failed: the saver tries again, after a pause that grows up to kRetryMostMs.
using SaveFunction = bool (*)(SaveTarget target);
// Looks whether other processes changed the targets' files. Runs on the
// saver's thread about once a second.
using LookFunction = void (*)();

// How often the saver looks at the files, in milliseconds.
constexpr uint32_t kLookEveryMs = 1000;
// The pauses before a failed save is tried again: the first, and the most
// they grow to, so that once the disk takes writes again (space freed, a
// share back) the changes reach it within about a second, without a call.
constexpr uint32_t kRetryFirstMs = 100;
constexpr uint32_t kRetryMostMs = 1000;

// Load step: from now on changes may be noted; they are saved with `save`,
// and once the thread runs, `look` is called every kLookEveryMs.
void StartSaving(SaveFunction save, LookFunction look);
// The first call of a memory store's function starts the thread, so that it
// looks at the files from then on; a thread the system refuses is logged
// and tried again at the next change. Cheap enough for every call.
void WatchFiles();
// Notes that `target` has changes its file lacks, `changed` when the caller
// just made one: the first note of a burst schedules a save (and starts the
// thread the first time); later changes only push back the quiet time. Cheap
// enough for every call. False when no thread could be started: the caller
// keeps its changes counted and notes them again at its next call.
bool NoteChange(SaveTarget target, bool changed);
// Has a file a call wrote without syncing (KSAVE, KBLK, KDIR) put on the
// disk in the background, with the next burst's save: a call never waits for
// the disk, and neither does the unload (what is still queued then is left
// to the system).
void SyncLater(const std::string& path);

// True once the unload began: a save in progress may give up, as the unload
// writes the newest state itself.
bool SavingStopped();
// Unload step: no further save starts, and the thread has left the library's
// code when this returns (the save it was making ends first). It waits for no
// lock and no thread end, so it may run under the Windows loader lock.
void StopSaving();

}  // namespace kfx
