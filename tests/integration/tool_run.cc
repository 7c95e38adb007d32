#include "tool_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kfx {

namespace fs = std::filesystem;

namespace {

std::string NoCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun Kfx(const HostFolder& host, const std::vector<std::string>& args,
            const std::string& before) {
  std::vector<std::string> english = {"--lang", "en"};
  english.insert(english.end(), args.begin(), args.end());
  return KfxAsIs(host, english, before);
}

ToolRun KfxAsIs(const HostFolder& host, const std::vector<std::string>& args,
                const std::string& before) {
  const char* tool = std::getenv("KFX_TOOL");
  const char* runner = std::getenv("KFX_RUNNER");
  const std::string err_file = host.path() + ".stderr";
  std::string cmd = "cd " + Quote(host.path()) + " && ";
  if (!before.empty()) cmd += before + " ";
  if (runner != nullptr && *runner != '\0') cmd += std::string(runner) + " ";
  cmd += Quote(host / fs::path(tool).filename().string());
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(err_file);
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = NoCr(r.out);
  r.err = NoCr(ReadAll(err_file));
  fs::remove(err_file);
  return r;
}

void Write(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  WriteAll(path, data);
}

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Sep(const HostFolder& host) { return host.windows() ? "\\" : "/"; }

}  // namespace kfx
