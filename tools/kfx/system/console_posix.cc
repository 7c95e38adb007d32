// The terminal and GBK on POSIX: isatty, and iconv for the conversion.
#include <iconv.h>
#include <unistd.h>

#include "kfx/system/console_platform.h"
#include "kfx/text/console.h"

namespace kfxtool {

std::string ConvertGbkChar(const char* p, size_t n) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  // The array holds two bytes, but in_left decides how many are converted, so n must be 1 or 2.
  char in[2] = {p[0], n > 1 ? p[1] : '\0'};
  char out[16];
  char* inp = in;
  char* outp = out;
  size_t in_left = n, out_left = sizeof out;
  const size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
  iconv_close(cd);
  // A lead byte without its trail byte ends here, as iconv reports it as incomplete.
  if (r == static_cast<size_t>(-1) || in_left != 0) return std::string();
  // iconv advances outp, so the difference is the length written.
  return std::string(out, static_cast<size_t>(outp - out));
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

}  // namespace kfxtool
