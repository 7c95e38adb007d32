// The outcome of an operation on the system: OK, or which operation failed,
// on which path, and the system's own reason, so that a failure can be
// explained to the user instead of being only counted.
//
// The one error channel of the library below the call frame: the platform
// and the stores answer a Status, and only the frame and the functions turn
// a failure into a call's answer. An OK Status is one null pointer, so the
// calls that pass (nearly all of them) pay nothing for carrying it; the
// failure's text lives behind that pointer.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace kfx {

class [[nodiscard]] Status {
 public:
  // OK.
  Status() noexcept = default;
  Status(const Status& other) : state_(other.state_ ? new State(*other.state_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) state_.reset(other.state_ ? new State(*other.state_) : nullptr);
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  static Status OK() { return Status(); }
  // Nothing of the path (or of a folder on its way) exists.
  static Status NotFound(std::string op, std::string path, std::string reason) {
    return Status(kNotFound, std::move(op), std::move(path), std::move(reason));
  }
  // Shut out for now by another holder of the file: a lock, or on Windows a
  // sharing mode or a file being replaced or scanned. It may pass when tried
  // again shortly.
  static Status Busy(std::string op, std::string path, std::string reason) {
    return Status(kBusy, std::move(op), std::move(path), std::move(reason));
  }
  // Something of the path exists where none may (a file made only if new).
  static Status Exists(std::string op, std::string path, std::string reason) {
    return Status(kExists, std::move(op), std::move(path), std::move(reason));
  }
  // The file is no longer what the writer read: someone else wrote it in
  // the meantime, and the write must start again from what is there now.
  static Status Changed(std::string op, std::string path, std::string reason) {
    return Status(kChanged, std::move(op), std::move(path), std::move(reason));
  }
  // Any other failure of the system.
  static Status IOError(std::string op, std::string path, std::string reason) {
    return Status(kIOError, std::move(op), std::move(path), std::move(reason));
  }

  // The failures below name no operation of the system: `why` is their
  // whole text.

  // A value, code or number that cannot be stored, named or looked up: a
  // value that is not finite, a code no file may be named by, a line number
  // outside the list.
  static Status InvalidArgument(std::string why) {
    return Status(kInvalidArgument, std::move(why));
  }
  // Content that cannot be taken: a store file that cannot be read, a
  // stored value that is not a number.
  static Status Corruption(std::string why) { return Status(kCorruption, std::move(why)); }
  // No room left: the stock pool is full, no thread can be started.
  static Status Full(std::string why) { return Status(kFull, std::move(why)); }
  // What the operation needs is not there: the library or a store is not
  // loaded.
  static Status NotLoaded(std::string why) { return Status(kNotLoaded, std::move(why)); }

  bool ok() const { return state_ == nullptr; }
  bool IsNotFound() const { return code() == kNotFound; }
  bool IsBusy() const { return code() == kBusy; }
  bool IsExists() const { return code() == kExists; }
  bool IsChanged() const { return code() == kChanged; }
  bool IsInvalidArgument() const { return code() == kInvalidArgument; }
  bool IsCorruption() const { return code() == kCorruption; }
  bool IsFull() const { return code() == kFull; }
  bool IsNotLoaded() const { return code() == kNotLoaded; }

  // The failed operation ("read", "write", "rename", ...), its path (empty
  // for operations on no path) and the system's reason; empty when OK.
  const std::string& op() const;
  const std::string& path() const;
  const std::string& reason() const;

  // "OK", or "<op> <path>: <reason>" ("<op>: <reason>" without a path; the
  // reason alone without an operation).
  std::string ToString() const;

  // For a failure dropped on purpose; the caller says why beside the call.
  void IgnoreError() const {}

 private:
  enum Code : unsigned char {
    kOk,
    kNotFound,
    kBusy,
    kExists,
    kChanged,
    kIOError,
    kInvalidArgument,
    kCorruption,
    kFull,
    kNotLoaded,
  };
  struct State {
    Code code;
    std::string op;
    std::string path;
    std::string reason;
  };

  Status(Code code, std::string op, std::string path, std::string reason)
      : state_(new State{code, std::move(op), std::move(path), std::move(reason)}) {}
  Status(Code code, std::string why) : state_(new State{code, {}, {}, std::move(why)}) {}

  Code code() const { return state_ ? state_->code : kOk; }

  std::unique_ptr<State> state_;  // null when OK
};

}  // namespace kfx
