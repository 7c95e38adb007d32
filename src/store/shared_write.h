// The last step of every write of a file that other processes write too (a
// store or the pool saved, a block file edited): the file is replaced only
// while it is still the one the writer's merge read. A host that went on
// without the lock once the wait for it ran out, or that was frozen while
// it held the lock and lost it meanwhile, finds another's write there and
// merges again; it never replaces a file built from an old base.
//
// A writer runs, under the file's hold (data_lock.h):
//
//   for (int tries = 1;; ++tries) {
//     look at the file (LookAgain), merge its changes into what it holds;
//     Status s = ReplaceIfAsSeen(env, path, bytes, &seen, sync);
//     if (!s.IsChanged() || tries == kMergeTries) return s;
//   }
#pragma once

#include <string>

#include "platform/env.h"
#include "store/file_seen.h"

namespace kfx {

// How often a writer merges again when the file keeps changing under it,
// before it gives up for now (a save is tried again later, a call fails).
constexpr int kMergeTries = 8;
// The same for a store's last save, at unload (at most about 2 s of pauses).
constexpr int kMergeTriesAtUnload = 60;

// Replaces the file at path with data, atomically, if it is still what
// *seen saw right before the replacement (checked once the new content is
// ready beside it); Changed otherwise, the file left as it is. Tried again
// while another program holds the file for a moment. After a replacement,
// *seen is the file written. Where the system keeps the file a replacement
// displaces (env.h), a file another process put there between the check and
// the swap is caught too, and put back: Changed.
Status ReplaceIfAsSeen(Env* env, const std::string& path, const std::string& data, FileSeen* seen,
                       bool sync);

// The check before an in-place write (an append, a record rewritten): the
// file open in `file` is as long as `size` and (given `seen`) is the file
// seen when it was read. Changed otherwise. A file replaced after it was
// opened is caught by WroteTheNamedFile, once written.
Status StillTheOpenFile(UpdateFile* file, uint64_t size, const FileSeen* seen = nullptr);

// After an in-place write: the file open in `file` is still the one at
// path, so that the write did not go into a file another process replaced
// meanwhile (and that nobody reads any more). Changed otherwise: the edit is
// made again on the file there now. A stamp that fails proves neither: the
// write counts as made (OK), as the file holds it.
Status WroteTheNamedFile(Env* env, const std::string& path, UpdateFile* file);

// A write's failure as the call that made it tells it: `why`, then the
// system's account ("cannot write the block file: rename ...: ..."). A
// Changed failure stays Changed, so that a writer's loop still sees it.
Status Explain(const std::string& why, const Status& cause);

}  // namespace kfx
