#include "platform/status.h"

namespace kfx {

namespace {

const std::string& Empty() {
  static const std::string empty;
  return empty;
}

}  // namespace

const std::string& Status::op() const { return state_ ? state_->op : Empty(); }
const std::string& Status::path() const { return state_ ? state_->path : Empty(); }
const std::string& Status::reason() const { return state_ ? state_->reason : Empty(); }

std::string Status::ToString() const {
  if (ok()) return "OK";
  if (state_->op.empty() && state_->path.empty()) return state_->reason;
  std::string text = state_->op;
  if (!state_->path.empty()) text.append(" ").append(state_->path);
  return text.append(": ").append(state_->reason);
}

}  // namespace kfx
