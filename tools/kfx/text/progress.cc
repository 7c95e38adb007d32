#include "kfx/text/progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kfx/text/messages.h"
#include "kfx/text/table.h"

namespace kfxtool {

Progress::Progress(bool enabled, long long total, std::string what)
    : enabled_(enabled), total_(total), what_(std::move(what)) {}

Progress::~Progress() {
  if (drawn_ > 0) fmt::print(stderr, "\r{}\r", std::string(drawn_, ' '));
}

void Progress::Update(long long done) {
  if (!enabled_ || (done & 63) != 0) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < std::chrono::milliseconds(300) ||
      (drawn_ > 0 && now - last_ < std::chrono::milliseconds(100)))
    return;
  last_ = now;
  const long long total = std::max(total_, 1LL);
  const int width = 30;
  const int filled = static_cast<int>(width * std::min(done, total) / total);
  // The rest at the pace so far.
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const long long left = std::llround(elapsed * static_cast<double>(std::max(total - done, 0LL)) /
                                      static_cast<double>(done));
  const std::string line =
      fmt::format("  [{}{}] {:3}%  ", std::string(filled, '#'), std::string(width - filled, '.'),
                  100 * std::min(done, total) / total) +
      Tr(Msg::kProgressLeft, done, total_, what_, left / 60, left % 60);
  // Blanks over the end of a longer line before.
  const size_t columns = DisplayWidth(line);
  const size_t blanks = columns > drawn_ ? 0 : drawn_ - columns;
  fmt::print(stderr, "\r{}{}", line, std::string(blanks, ' '));
  drawn_ = columns + blanks;
  std::fflush(stderr);
}

}  // namespace kfxtool
