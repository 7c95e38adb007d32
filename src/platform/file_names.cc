#include "platform/file_names.h"

#include "platform/locale.h"

namespace kfx {

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// True for a separator that no double-byte character can hold as its second
// byte: "/" on POSIX, whose byte paths need not be in the ANSI code page.
bool AlwaysSeparates(char c) {
#ifdef _WIN32
  (void)c;
  return false;
#else
  return c == '/';
#endif
}

// The second byte of a double-byte character is 0x40 or above in every
// double-byte code page; below that, the lead byte stands alone.
bool IsTrailByte(unsigned char c) { return c >= 0x40; }

bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$" || stem == "CLOCK$")
    return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

size_t NameStart(HostLocale* locale, const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool lead = locale->IsLeadByte(static_cast<unsigned char>(path[i]));
    if (lead && i + 1 < path.size() && !AlwaysSeparates(path[i + 1])) {
      ++i;
    } else if (IsSeparator(path[i])) {
      start = i + 1;
    }
  }
  return start;
}

bool IsFileNameByte(char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return false;
    default:
      return static_cast<unsigned char>(c) >= 32;
  }
}

bool IsPortableFileName(HostLocale* locale, const std::string& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ' || IsDeviceName(name)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!IsFileNameByte(name[i])) return false;
    if (locale->IsLeadByte(static_cast<unsigned char>(name[i]))) {
      if (i + 1 == name.size() || !IsTrailByte(static_cast<unsigned char>(name[i + 1])))
        return false;
      ++i;
    }
  }
  return true;
}

}  // namespace kfx
