/*
 * Builds a temporary folder with copies of the tool and the library, and turns argument lists into
 * shell command lines that run there. The environment variables KFX_TOOL, KFX_LIBRARY and
 * KFX_RUNNER are read again at each use, so they must stay the same while a folder is in use; a
 * non-empty runner is what makes it count as Windows. Calls that wait for their program go through
 * Run, which collects the output from a pipe. Hosts left running go through Start, whose process
 * number the test later hands to WaitFor, or to Kill and then WaitFor.
 */
#include "host_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kfx {

namespace fs = std::filesystem;

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

// Makes s one word for the shell. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'. An empty argument becomes '' and so is not lost.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

HostFolder::HostFolder(bool with_userdata, const std::string& library_name) {
  std::string tmpl = (fs::temp_directory_path() / "kfx-host-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable buffer, and path_ can be taken
  // only afterwards.
  EXPECT_NE(::mkdtemp(&tmpl[0]), nullptr);
  path_ = tmpl;
  const fs::path tool = EnvOr("KFX_TOOL", "");
  const fs::path library = EnvOr("KFX_LIBRARY", "");
  library_name_ = library_name.empty() ? library.filename().string() : library_name;
  // copy_file throws when its source does not exist, so an unset KFX_TOOL or KFX_LIBRARY ends the
  // construction here.
  fs::copy_file(tool, fs::path(path_) / tool.filename());
  fs::copy_file(library, fs::path(path_) / library_name_);
  // bare_host is looked for beside the tool with the tool's extension: build/kfx.exe leads to
  // build/bare_host.exe. It may be absent for tests that use only the tool.
  const fs::path bare = tool.parent_path() / ("bare_host" + tool.extension().string());
  if (fs::exists(bare)) fs::copy_file(bare, fs::path(path_) / bare.filename());
  if (with_userdata) fs::create_directory(fs::path(path_) / "USERDATA");
}

HostFolder::~HostFolder() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool HostFolder::windows() const { return !EnvOr("KFX_RUNNER", "").empty(); }

namespace {

// `cmd` is shell text and goes in as it is; only `args` are quoted here.
RunResult Run(std::string cmd, const std::vector<std::string>& args) {
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>/dev/null";
  RunResult r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  // A shell that outlives a program killed by a signal reports 128 plus the signal's number, so
  // 137 for SIGKILL; -1 means the shell itself did not exit normally.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Lets one expected text serve both platforms: "42\r\n" under Wine becomes "42\n".
  std::string clean;
  for (char c : r.out)
    if (c != '\r') clean += c;
  r.out = clean;
  return r;
}

}  // namespace

RunResult HostFolder::Kfx(const std::vector<std::string>& args) const {
  const fs::path tool = EnvOr("KFX_TOOL", "");
  // The runner stays unquoted, so it may consist of several words.
  std::string cmd = EnvOr("KFX_RUNNER", "");
  if (!cmd.empty()) cmd += " ";
  return Run(cmd + Quote(path_ + "/" + tool.filename().string()), args);
}

// The command line that runs bare_host with `steps` in the folder; with
// `exec`, the shell gives its process to it.
std::string HostFolder::BareCommand(const std::vector<std::string>& steps, bool exec) const {
  const std::string ext = fs::path(EnvOr("KFX_TOOL", "")).extension().string();
  std::string cmd = "cd " + Quote(path_) + " && " + (exec ? "exec " : "") + EnvOr("KFX_RUNNER", "");
  cmd += " " + Quote(path_ + "/bare_host" + ext);
  // POSIX loaders do not look in the current folder for a name without a slash, so the native host
  // gets the full path.
  cmd += " " + Quote(windows() ? library_name_ : path_ + "/" + library_name_);
  for (const std::string& s : steps) cmd += " " + Quote(s);
  return cmd;
}

RunResult HostFolder::Bare(const std::vector<std::string>& steps) const {
  // The steps are already quoted inside the command, so no arguments are left for Run to add.
  return Run(BareCommand(steps, false), {});
}

int HostFolder::StartBare(const std::vector<std::string>& steps, const std::string& out) const {
  return Start(BareCommand(steps, true), out);
}

int HostFolder::StartBareIn(const std::string& setup, const std::vector<std::string>& steps,
                            const std::string& out) const {
  // Two shells read the inner command, hence the second Quote around text that is already quoted.
  // The inner shell inherits the folder from the cd, and a failing `setup` keeps the host from
  // starting.
  return Start("cd " + Quote(path_) + " && exec unshare -m --propagation private sh -c " +
                   Quote(setup + " && " + BareCommand(steps, true)),
               out);
}

// Runs the shell command `cmd` without waiting for it, its output to `out`;
// each command execs its last program, so the number is that program's.
int HostFolder::Start(const std::string& cmd, const std::string& out) const {
  const pid_t child = ::fork();
  if (child == 0) {
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    // Standard error shares the descriptor of standard output, so both write at one offset and
    // neither overwrites the other. _exit skips the exit handlers and buffers copied from the test
    // process.
    if (f == nullptr || ::dup2(::fileno(stdout), 2) < 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  EXPECT_GT(child, 0) << "cannot start " << cmd;
  return child;
}

// Call it once for each started process: the wait releases the number. A signal that merely
// interrupts the wait starts it again.
int HostFolder::WaitFor(int process) {
  int status = 0;
  while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends the signal and returns at once; WaitFor must still follow to collect the process.
void HostFolder::Kill(int process) { ::kill(process, SIGKILL); }

RunResult HostFolder::Wine(const std::vector<std::string>& args) const {
  EXPECT_TRUE(windows()) << "a Windows program needs Wine";
  // EXPECT_TRUE records the failure but does not leave the method. With an empty runner, the first
  // argument would run as a native command.
  if (!windows()) return RunResult{-1, ""};
  return Run(EnvOr("KFX_RUNNER", ""), args);
}

std::string HostFolder::WindowsPath(const std::string& name) const {
  // /tmp/kfx-host-ab and "x" give Z:\tmp\kfx-host-ab\x.
  std::string p = "Z:" + path_ + "/" + name;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

std::string HostFolder::Call(const std::vector<std::string>& args) const {
  std::vector<std::string> full = {"call"};
  full.insert(full.end(), args.begin(), args.end());
  // The tool needs to be told the library's name only when the copy was given another one.
  if (library_name_ != fs::path(EnvOr("KFX_LIBRARY", "")).filename().string()) {
    full.push_back("--lib");
    full.push_back(library_name_);
  }
  RunResult r = Kfx(full);
  // Status 1 with an answer: the call was made, and the library could not
  // keep all it wrote (tool_test.cc checks the line that says so).
  EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 1 && !r.out.empty()))
      << "kfx call failed with status " << r.exit_code;
  // Takes off one newline at most, so line ends within the answer stay.
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::optional<BaseNames> BaseNamesFor(const HostFolder& host) {
  // A Wine process now and then fails to start while many start at once; the
  // question is asked again before the code page counts as unknown.
  std::string page;
  // Any output ends the loop, even an unexpected page; only a run that prints nothing is repeated.
  for (int i = 0; i < 3 && page.empty(); ++i) page = host.Kfx({"codepage"}).out;
  if (page == "0\n")
    return BaseNames{"\xD7\xD4\xD1\xA1\xB9\xC9", "\xCE\xD2\xB5\xC4\xD7\xD4\xD1\xA1"};
  if (page == "936\n")
    return BaseNames{"\xE8\x87\xAA\xE9\x80\x89\xE8\x82\xA1",               // 自选股
                     "\xE6\x88\x91\xE7\x9A\x84\xE8\x87\xAA\xE9\x80\x89"};  // 我的自选
  if (page == "1252\n")
    return BaseNames{
        "\xC3\x97\xC3\x94\xC3\x91\xC2\xA1\xC2\xB9\xC3\x89",                   // ×ÔÑ¡¹É
        "\xC3\x8E\xC3\x92\xC2\xB5\xC3\x84\xC3\x97\xC3\x94\xC3\x91\xC2\xA1"};  // ÎÒµÄ×ÔÑ¡
  return std::nullopt;
}

std::string LibraryNamed(const std::string& stem) {
  return stem + fs::path(EnvOr("KFX_LIBRARY", "")).extension().string();
}

// A missing file reads as an empty string, just like an empty one; Exists tells them apart.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool Exists(const std::string& path) {
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The iterator's order is unspecified, hence the sort; a missing folder throws.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kfx
