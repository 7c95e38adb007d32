// The outcome of an operation on the system: OK, or which operation failed,
// on which path, and the system's own reason, so that a failure can be
// explained to the user instead of being only counted.
#pragma once

#include <string>
#include <utility>

namespace kfx {

class Status {
 public:
  // OK.
  Status() = default;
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
  // Any other failure.
  static Status IOError(std::string op, std::string path, std::string reason) {
    return Status(kIOError, std::move(op), std::move(path), std::move(reason));
  }

  bool ok() const { return code_ == kOk; }
  bool IsNotFound() const { return code_ == kNotFound; }
  bool IsBusy() const { return code_ == kBusy; }
  bool IsExists() const { return code_ == kExists; }
  bool IsChanged() const { return code_ == kChanged; }

  // The failed operation ("read", "write", "rename", ...), its path (empty
  // for operations on no path) and the system's reason; empty when OK.
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

  // "OK", or "<op> <path>: <reason>" ("<op>: <reason>" without a path).
  std::string ToString() const;

 private:
  enum Code : unsigned char { kOk, kNotFound, kBusy, kExists, kChanged, kIOError };

  Status(Code code, std::string op, std::string path, std::string reason)
      : code_(code), op_(std::move(op)), path_(std::move(path)), reason_(std::move(reason)) {}

  Code code_ = kOk;
  std::string op_;
  std::string path_;
  std::string reason_;
};

}  // namespace kfx
