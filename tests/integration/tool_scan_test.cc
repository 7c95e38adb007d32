// `kfx run` with the scans a Chinese formula author writes: the archive's
// sample scan and its Chinese-named copy, and a script and CSV saved in GBK
// (Notepad's and Excel's "ANSI" on a Chinese Windows).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tool_run.h"

namespace kfx {
namespace {

namespace fs = std::filesystem;

// The sample scan's files, as the release archive has them: in demo/.
void CopyDemo(const HostFolder& host) {
  for (const char* name : {"scan.kfs", "scan-zh.kfs", "universe.txt", "bars.csv"})
    Write(host / (std::string("demo/") + name),
          ReadAll(std::string(KFX_SOURCE_DIR) + "/demo/" + name));
}

// The rows of a CSV, each without its last cell.
std::vector<std::string> RowsLessLast(const std::string& csv) {
  std::vector<std::string> rows;
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line.substr(0, line.rfind(',')));
  return rows;
}

// Every file under USERDATA, by its path there, with its bytes.
std::map<std::string, std::string> DataFiles(const HostFolder& host) {
  std::map<std::string, std::string> files;
  const fs::path root = host / "USERDATA";
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).string()] = ReadAll(e.path().string());
  return files;
}

TEST(ToolScan, TheChineseSampleScanAnswersAndKeepsWhatTheEnglishOneDoes) {
  HostFolder english, chinese;
  CopyDemo(english);
  CopyDemo(chinese);
  for (const HostFolder* host : {&english, &chinese})
    for (const char* folder : {"USERDATA/SelfData/a1", "USERDATA/block"})
      fs::create_directories(*host / folder);
  // Its first week: Wine writes the data files slowly.
  const ToolRun en = Kfx(english, {"run", "--csv", "-q", "--until", "2024-03-08", "demo/scan.kfs"});
  const ToolRun zh =
      Kfx(chinese, {"run", "--csv", "-q", "--until", "2024-03-08", "demo/scan-zh.kfs"});
  ASSERT_EQ(en.exit_code, 0) << en.err;
  ASSERT_EQ(zh.exit_code, 0) << zh.err;
  EXPECT_EQ(zh.out.substr(0, zh.out.find('\n')),
            "date,code,历史,入池,在池,买价,盈亏,两者,天数,自选,抽签");
  // The answers, less the last column: KRDM's draw.
  std::vector<std::string> en_rows = RowsLessLast(en.out), zh_rows = RowsLessLast(zh.out);
  ASSERT_EQ(en_rows.size(), 301u);
  ASSERT_EQ(zh_rows.size(), en_rows.size());
  for (size_t i = 1; i < en_rows.size(); ++i) EXPECT_EQ(zh_rows[i], en_rows[i]) << "row " << i;
  const auto en_files = DataFiles(english), zh_files = DataFiles(chinese);
  EXPECT_GT(en_files.size(), 300u);
  EXPECT_TRUE(en_files == zh_files) << en_files.size() << " files and " << zh_files.size();
}

// A script and its CSV in GBK: the names are read whole (the second byte of
// 皚, 0x7D, is no "}"), and shown as UTF-8 text in the answers.
TEST(ToolScan, AScriptAndCsvSavedInGbkRun) {
  HostFolder host;
  const std::string page = Kfx(host, {"codepage"}).out;
  if (page != "0\n" && page != "936\n") GTEST_SKIP() << "names are GBK only under code page 936";
  Write(host / "gbk.csv",
        "\xB4\xFA\xC2\xEB,\xC8\xD5\xC6\xDA,\xCA\xD5\xC5\xCC\r\n"  // 代码,日期,收盘
        "600000,2024-03-04,10\r\n600000,2024-03-05,11\r\n");
  Write(host / "gbk.kfs",
        "bars-file gbk.csv\r\n"
        "\xC8\xEB\xB3\xD8 := KMEM2(1, 1, C); { \xB0\x7D }\r\n"          // 入池 := ... { 皚 }
        "\xB0\x7D \xA3\xBA\xA3\xBD \xC8\xEB\xB3\xD8 * 2\xA3\xBB\r\n");  // 皚 ：＝ 入池 * 2；
  const ToolRun r = Kfx(host, {"run", "--csv", "-q", "gbk.kfs"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "date,code,入池,皚\n2024-03-05,600000,1,2\n");
}

}  // namespace
}  // namespace kfx
