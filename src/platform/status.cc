/*
 * Formats a Status as one line, leaving out an empty path.
 */
#include "platform/status.h"

namespace kfx {

std::string Status::ToString() const {
  if (ok()) return "OK";
  std::string text = op_;
  if (!path_.empty()) text.append(" ").append(path_);
  return text.append(": ").append(reason_);
}

}  // namespace kfx
