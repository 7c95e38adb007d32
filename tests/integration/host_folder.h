// A scratch folder that plays the host's installation folder: the host
// program (the kfx tool) and the library are copied in, and every call runs
// the tool there, natively or under Wine, as a separate process that loads
// and unloads the library like the host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kfx {

struct RunResult {
  int exit_code;
  std::string out;  // standard output, CR removed
};

class HostFolder {
 public:
  // With USERDATA made, unless told otherwise; the library under `library_name`
  // (default: the name it was built with).
  explicit HostFolder(bool with_userdata = true, const std::string& library_name = "");
  ~HostFolder();

  // Runs `kfx ARGS...` in the folder.
  RunResult Kfx(const std::vector<std::string>& args) const;
  // Runs `kfx call ARGS...` and returns the printed answer (fails the test
  // when the tool fails; a call whose data the library could not keep, exit
  // status 1, is no failure of the tool).
  std::string Call(const std::vector<std::string>& args) const;

  // Runs the host that never waits (bare_host) with the library and STEPS,
  // in the folder.
  RunResult Bare(const std::vector<std::string>& steps) const;

  // Starts bare_host as Bare does, without waiting for it: its standard
  // output and error go to the file `out`. The process's number, for
  // WaitFor and Kill.
  int StartBare(const std::vector<std::string>& steps, const std::string& out) const;
  // Starts bare_host as StartBare does, in a mount namespace of its own
  // (unshare -m, root only) where the shell commands `setup` run first, in
  // the folder: a bind mount that only this host sees, say.
  int StartBareIn(const std::string& setup, const std::vector<std::string>& steps,
                  const std::string& out) const;
  // Its exit status, once it has ended (-1 when a signal ended it).
  static int WaitFor(int process);
  // Ends it at once, as a crash or the task manager would.
  static void Kill(int process);

  // Runs a program of the Wine prefix (attrib, cmd ...) with the runner.
  // Only under Wine; natively it fails the test.
  RunResult Wine(const std::vector<std::string>& args) const;
  // A file of the folder by its Windows path, as Wine maps the root to Z:.
  std::string WindowsPath(const std::string& name) const;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string Data(const std::string& name) const { return path_ + "/USERDATA/KData/" + name; }
  // The library's file name here, and its data file extension.
  const std::string& library_name() const { return library_name_; }
  bool windows() const;

 private:
  std::string BareCommand(const std::vector<std::string>& steps, bool exec) const;
  int Start(const std::string& cmd, const std::string& out) const;

  std::string path_;
  std::string library_name_;
};

// The two base names of the block files as the file system stores them. The
// library names them in GBK bytes, which POSIX keeps as they are; Windows
// reads them in the ANSI code page and Wine stores the result as UTF-8.
// Under the code page of the host's systems (936) they come out as the
// Chinese names; under Wine's default (1252) as the Latin letters of the
// same bytes. Given on a host program's command line, a name comes to it in
// the ANSI code page as the library's bytes. None for another code page.
struct BaseNames {
  std::string stocks, picks;
};
std::optional<BaseNames> BaseNamesFor(const HostFolder& host);

// stem + the library's own extension (".so" or ".dll").
std::string LibraryNamed(const std::string& stem);

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir);

}  // namespace kfx
