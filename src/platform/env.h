// The seam between the library and the operating system. Everything the
// library asks of the system goes through one Env, so that the POSIX and
// Win32 builds differ only here and tests can swap in a wrapper that injects
// failures. The host's locale has an interface of its own (platform/locale.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kfx {

// One entry of a folder listing.
struct DirEntry {
  std::string name;
  bool is_folder = false;
};

// What one query of the file system tells about a file: when any of these
// differ between two stamps of a path, the file changed or was replaced.
// Times are nanoseconds since 1970 (UTC), at the file system's resolution.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;
  uint64_t volume = 0;   // the device or volume the file lies on
  uint64_t file_id = 0;  // the file's number on it
  // When the file's entry or content last changed (POSIX ctime), which no
  // program can set back; 0 where the system does not tell.
  int64_t changed_ns = 0;
  int64_t taken_ns = 0;  // the system clock when the stamp was taken
};

// A moment of the local wall clock.
struct ClockTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// A file opened for reading and writing in place; closed when destroyed.
class UpdateFile {
 public:
  virtual ~UpdateFile() = default;
  // The file's size: as opened, then as the last write left it.
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes at offset; an error when the file ends before.
  virtual Status ReadAt(uint64_t offset, size_t n, std::string* data) = 0;
  // Writes data at offset and ends the file right after it. A failure
  // leaves the file no longer than it was before the call.
  virtual Status WriteEnd(uint64_t offset, const std::string& data) = 0;
  // Adds data at the file's end as it is at the moment of the write (another
  // process may have changed the file since it was opened). A failure cuts
  // the file back to the size it had just before.
  virtual Status Append(const std::string& data) = 0;
  // The open file's stamp, asked of its handle: its size now and its
  // identity, whatever name it has by now.
  virtual Status Stamp(FileStamp* stamp) = 0;
};

// A file whose byte ranges processes lock, to keep their changes of shared
// files apart. The system drops the locks of a handle when it is closed or
// its process dies. Closed when destroyed.
class LockFile {
 public:
  virtual ~LockFile() = default;
  // Locks the bytes [offset, offset + length) exclusively for this handle;
  // Busy when another handle holds any of them. Never waits.
  virtual Status TryLock(uint64_t offset, uint64_t length) = 0;
  // Ends a lock TryLock took.
  virtual Status Unlock(uint64_t offset, uint64_t length) = 0;
  // The volume and file number of the open file, asked of its handle, so
  // that a caller can tell whether its path still names this file.
  virtual Status Identity(FileStamp* stamp) = 0;
};

// Asked by WriteFileAtomic once the new content is ready beside the target
// and right before it takes the target's place: anything but OK stops the
// replacement, leaves the target as it is, and is answered.
class ReplaceCheck {
 public:
  virtual Status BeforeReplace() = 0;
  // Where the system swaps the new content in and keeps the file it
  // displaced (Linux), asked once the new content is in place, with the
  // displaced file's path: OK when that is the file BeforeReplace saw.
  // Anything else is answered, and the displaced file is swapped back: a
  // file another process put there between the check and the swap stays.
  virtual Status AfterReplace(const std::string& displaced_path) {
    (void)displaced_path;
    return Status::OK();
  }

 protected:
  ~ReplaceCheck() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // Paths are byte strings in the ANSI code page, passed to the system as they are.
  // A failed operation answers a Status naming the step that failed, its
  // path and the system's reason; NotFound where nothing of the path exists.

  // Reads a whole file. Others may read it meanwhile, and replace or delete
  // it (the read goes on with the old content), not write it. A folder or
  // anything else that is no file cannot be read.
  virtual Status ReadFile(const std::string& path, std::string* data) = 0;
  // Replaces a file's whole content atomically: a temporary file beside the
  // target is written and renamed over it, so a failure at any step leaves
  // the previous file whole. With `sync` the data reaches the disk before the
  // rename, and the rename before the call returns, so that a power cut
  // leaves the old or the new content. Without it the caller has the rename
  // synced later (SyncFiles), off its own path; but where the file replaces
  // another, its data still reaches the disk before the rename, as a rename
  // may reach the disk first and a power cut then leave an empty file where
  // a whole one was. A new file may come back empty. With `check`, the
  // replacement happens only if the check, asked last, answers OK.
  virtual Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync = true,
                                 ReplaceCheck* check = nullptr) = 0;
  // Puts the files' content and their entries in their folders on the disk;
  // for a folder, its entries and its own entry. Every path is tried; the
  // first failure is answered.
  virtual Status SyncFiles(const std::vector<std::string>& paths) = 0;
  // Creates a file with the given content, whole, only if no entry of that
  // name exists: Exists when one does.
  virtual Status CreateNewFile(const std::string& path, const std::string& data) = 0;
  // Opens an existing file to change it in place; others may read it
  // meanwhile, not write it. NotFound when no file, or no folder on its
  // path, is there; an error when it cannot be opened or is no file.
  virtual Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) = 0;
  // Stamps an existing file (not a folder) in one query; NotFound when there
  // is nothing of the path, an error for a folder or a failed query.
  virtual Status StampFile(const std::string& path, FileStamp* stamp) = 0;
  // True for an existing file (not a folder).
  virtual bool FileExists(const std::string& path) = 0;
  // True for an existing folder.
  virtual bool FolderExists(const std::string& path) = 0;
  // Creates one folder level; the parent must exist.
  virtual Status CreateFolder(const std::string& path) = 0;
  // Deletes a file; never removes a folder.
  virtual Status RemoveFile(const std::string& path) = 0;
  // Lists the entries of one folder whose names match a wildcard by the
  // Windows rules ("*.a" also matches ".a"). "." and ".." are never listed.
  virtual Status ListFolder(const std::string& dir, const std::string& pattern,
                            std::vector<DirEntry>* entries) = 0;

  // Opens a lock file, made when missing; others may open and lock it too.
  // Where it cannot be opened for writing (a read-only file or folder) it is
  // opened for reading: the locks are then taken where the system allows it
  // (Windows), and TryLock fails with an error where it does not (POSIX).
  virtual Status OpenLockFile(const std::string& path, std::unique_ptr<LockFile>* file) = 0;

  // Adds data at the end of a file, made when missing. Others may read and
  // add to it meanwhile.
  virtual Status AppendToFile(const std::string& path, const std::string& data) = 0;
  // Writes text to the process's standard error, if it has one.
  virtual void WriteStandardError(const std::string& text) = 0;
  // Shows text in a debugger attached to the process; nothing without one.
  virtual void DebuggerOutput(const std::string& text) = 0;

  // A variable of the process's environment; empty when it is not set.
  virtual std::string EnvironmentVariable(const std::string& name) = 0;
  // Full path of the library's own module file.
  virtual std::string ModulePath() = 0;
  // Full path of the running executable.
  virtual std::string HostExePath() = 0;
  // Starts a thread running fn(arg), and returns once it runs. An error when
  // no thread could be started. The thread holds no reference to the library's
  // module, so the host's unload is never put off by it.
  virtual Status StartThread(void (*fn)(void*), void* arg) = 0;
  // Waits until every thread StartThread started has returned from fn and
  // left the library's code. It waits for no lock and, on Windows, not for
  // the threads' end (which needs the loader lock): each thread signals its
  // leaving as its last act. So the unload may call it under the loader lock,
  // once it has told the threads to return.
  virtual void JoinThreads() = 0;

  // At a Windows process exit every other thread has been ended, perhaps
  // with a file of this Env open (a stamp, a read), and a file open there
  // cannot be replaced until the process is gone. Closes the files those
  // threads left open. Only while the process ends; nothing to do elsewhere.
  virtual void CloseFilesOfEndedThreads() = 0;

  // Pauses the calling thread for about `ms` milliseconds.
  virtual void SleepFor(uint32_t ms) = 0;

  // The high-resolution counter; 0 where the system has none.
  virtual uint64_t HighResCounter() = 0;
  // Milliseconds since system start.
  virtual uint32_t TickCount() = 0;
  // The local wall clock.
  virtual ClockTime LocalNow() = 0;
  // The system's number of the calling thread.
  virtual uint64_t ThreadId() = 0;
};

// The temporary file WriteFileAtomic writes for `path`: the target's own
// name, ".~", the writing process and a number, then ".tmp", so that it
// never ends like a file a folder scan counts (".a", ".BLK", ".dat") and
// never meets a temporary file of another target or process.
std::string TempPathFor(const std::string& path, uint32_t process_id);
// The temporary files of WriteFileAtomic or CreateNewFile in `dir` for the
// file `name` (a wildcard pattern too: "*.a"), as full paths: those a write
// in progress is making, and those of writes that a dead process or a power
// cut stopped before their rename.
std::vector<std::string> TempFilesIn(Env* env, const std::string& dir, const std::string& name);
// The file a temporary file of TempFilesIn was to replace.
std::string TempTarget(const std::string& temp_path);

// The platform's own Env, alive for the whole process: the system's answers
// as they come, Busy ones too.
Env* SystemEnv();

// SystemEnv() under the busy-file retries (platform/busy_env.h), alive for
// the whole process: the Env the library and its tools use.
Env* DefaultEnv();

// The Env the library uses: DefaultEnv() unless a test installed another
// (testing/hooks.h), which then has the same retries over it.
Env* GetEnv();

// The separator between folder and file names on this platform, and the line
// end of its own text files (CR LF on Windows), which the diagnostic log's
// lines end with. The data files end theirs by CR LF everywhere.
#ifdef _WIN32
constexpr char kPathSep = '\\';
constexpr char kSystemLineEnd[] = "\r\n";
#else
constexpr char kPathSep = '/';
constexpr char kSystemLineEnd[] = "\n";
#endif

}  // namespace kfx
