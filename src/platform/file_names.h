// How the platform reads paths and file names: where a folder's name ends,
// and which names Windows would store under another name or open as a device
// instead of a file. Both builds apply the Windows rules, so that a call
// answers the same on Linux as in the host.
#pragma once

#include <cstddef>
#include <string>

#include "platform/locale.h"

namespace kfx {

class Env;

// Index just past the last folder separator of path; the second byte of a
// double-byte character (by the locale's code page) is never taken for one.
size_t NameStart(HostLocale* locale, const std::string& path);

// False for a byte no Windows file name can hold: control bytes and
// \ / : * ? " < > |.
bool IsFileNameByte(char c);

// False for a name Windows would not keep as it is: empty, ending in a dot or
// a blank (Windows drops them, so "ab." names "ab" and "." the folder itself),
// a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, CLOCK$,
// with any extension), a byte of IsFileNameByte's list, or a double-byte
// lead byte without its second byte.
bool IsPortableFileName(HostLocale* locale, const std::string& name);

}  // namespace kfx
