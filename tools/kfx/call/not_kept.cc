#include "kfx/call/not_kept.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "kfx/text/messages.h"

namespace kfxtool {

namespace {

// Words of the library's messages that tell data was not kept. Background
// saves that fail are not among them: the unload writes again, and says so
// when that fails too.
constexpr const char* kLoadStopped = "loading stopped";
constexpr const char* kNotWritten[] = {
    " not saved",                    // a store or the pool at unload
    " left out",                     // a change another process's file could not take
    "cannot be written",             // the pool file or its text lists
    "cannot write ",                 // KSAVE's history file, KBLK's block file
    "cannot open the history file",  // KSAVE, to write a value
    "cannot be made",                // KDIR's set folders and markers, the data folder
    "cannot be removed",             // KDIR's markers
};

// Names listed for one folder; the rest are counted.
constexpr size_t kNamesListed = 6;

bool Has(const std::string& text, const char* words) {
  return text.find(words) != std::string::npos;
}

bool TellsNotWritten(const std::string& message) {
  for (const char* w : kNotWritten)
    if (Has(message, w)) return true;
  return false;
}

// A temporary file of a replacement, "<target>.~<process>-<n>.tmp", as the
// name of its target.
std::string TargetName(const std::string& name) {
  const size_t at = name.rfind(".~");
  const size_t tmp = name.size() >= 4 ? name.size() - 4 : 0;
  if (at == std::string::npos || name.compare(tmp, 4, ".tmp") != 0 || tmp <= at + 2) return name;
  const std::string number = name.substr(at + 2, tmp - at - 2);
  size_t dashes = 0;
  for (char c : number) {
    if (c == '-') ++dashes;
    if (c != '-' && !std::isdigit(static_cast<unsigned char>(c))) return name;
  }
  return dashes == 1 ? name.substr(0, at) : name;
}

// The failures of one kind, in one folder, for one reason.
struct Group {
  bool read = false;  // the load stopped at a file it could not read
  std::string folder, reason;
  std::vector<std::string> names;
  std::string message;  // a failure that names no file of the host's folder
};

std::string Listed(const std::vector<std::string>& names) {
  const size_t shown = names.size() > kNamesListed + 1 ? kNamesListed : names.size();
  std::string out;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += Tr(i + 1 == names.size() ? Msg::kListAnd : Msg::kListComma);
    out += names[i];
  }
  if (shown < names.size()) out += Tr(Msg::kNotKeptMore, names.size() - shown);
  return out;
}

// The data folder as the library names it, under the host's folder.
bool IsDataFolder(const std::string& folder) {
  return folder == "USERDATA/KData" || folder == "USERDATA\\KData";
}

// A number in the data folder is the folder of a marker set (KDIR's set 1
// is USERDATA/KData/1): named so, for a user who never saw the folder.
std::string Shown(const Group& g, const std::string& name) {
  if (!IsDataFolder(g.folder) || name.empty()) return name;
  for (size_t i = 0; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && !(i == 0 && name[i] == '-'))
      return name;
  return Tr(Msg::kNotKeptMarkerSet, name);
}

std::string Text(const Group& g, char sep) {
  if (!g.message.empty()) return g.message;
  if (g.read) return Tr(Msg::kNotKeptLoadStopped, g.folder + sep + g.names[0], g.reason);
  std::vector<std::string> names;
  for (const std::string& n : g.names) names.push_back(Shown(g, n));
  if (g.folder.empty()) return Tr(Msg::kNotKeptFiles, Listed(names), g.reason);
  return Tr(Msg::kNotKeptFilesIn, Listed(names), g.folder, g.reason);
}

// True when `text` has the Windows error number `number` ("(5)") at its end
// or before the log's own words after it ("(1 repeat not written ...)").
bool HasErrorNumber(const std::string& text, const char* number) {
  const std::string shown = std::string(" ") + number;
  for (size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + 1)) {
    const size_t end = at + shown.size();
    if (end == text.size() || text.compare(end, 2, " (") == 0) return true;
  }
  return false;
}

}  // namespace

bool IsAccessDenied(const std::string& reason) {
  for (const char* words : {"Permission denied", "Read-only file system", "Access is denied"})
    if (Has(reason, words)) return true;
  return HasErrorNumber(reason, "(5)") || HasErrorNumber(reason, "(19)");
}

bool DeniedAccess(const std::vector<std::string>& messages) {
  for (const std::string& m : messages)
    if (TellsNotKept(m) && IsAccessDenied(m)) return true;
  return false;
}

bool TellsNotKept(const std::string& message) {
  return Has(message, kLoadStopped) || TellsNotWritten(message);
}

std::string NotKeptLine(const std::vector<std::string>& messages, const std::string& host_dir,
                        bool verbose) {
  const char sep = host_dir.empty() ? '/' : host_dir.back();
  std::vector<Group> groups;
  for (const std::string& m : messages) {
    if (!TellsNotKept(m)) continue;
    // "<what>: <operation> <path>: <the system's reason>", the path in the host's folder.
    const size_t at = host_dir.empty() ? std::string::npos : m.find(host_dir);
    const size_t colon = m.rfind(": ");
    Group g;
    if (at == std::string::npos || colon == std::string::npos || colon < at + host_dir.size()) {
      g.message = m;
      groups.push_back(g);
      continue;
    }
    const std::string path = m.substr(at + host_dir.size(), colon - at - host_dir.size());
    const size_t cut = path.find_last_of("/\\");
    g.read = !TellsNotWritten(m);
    g.folder = cut == std::string::npos ? "" : path.substr(0, cut);
    g.reason = m.substr(colon + 2);
    const std::string name = TargetName(cut == std::string::npos ? path : path.substr(cut + 1));
    bool joined = false;
    for (Group& other : groups) {
      if (!other.message.empty() || other.read || g.read || other.folder != g.folder ||
          other.reason != g.reason)
        continue;
      if (std::find(other.names.begin(), other.names.end(), name) == other.names.end())
        other.names.push_back(name);
      joined = true;
      break;
    }
    if (!joined) {
      g.names.push_back(name);
      groups.push_back(g);
    }
  }
  if (groups.empty()) return std::string();
  std::string line;
  for (size_t i = 0; i < groups.size(); ++i)
    line += (i > 0 ? Tr(Msg::kListSemicolon) : "") + Text(groups[i], sep);
  return Tr(Msg::kNotKeptLine, line) + (verbose ? "" : Tr(Msg::kNotKeptVerbose));
}

}  // namespace kfxtool
