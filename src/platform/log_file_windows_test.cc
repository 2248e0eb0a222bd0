/*
 * Drives LogFile against real files in a scratch folder and reads their bytes back. A limit of 300
 * bytes forces rotation within a few lines, while the folding, restart and link checks use the
 * default limit. Stamps differ from run to run, so unstamped strips them before whole logs are
 * compared with fixed text.
 */
#include "platform/log_file_windows.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

struct LogFolder : ScratchFolder {
  LogFolder() : ScratchFolder("tidewell-log-test") {}
};

// Without the time stamps: what the console would have shown.
std::string unstamped(const std::string& log) {
  // The group keeps the newline before a stamp and $1 puts it back, so lines stay separate and
  // only the 20 stamp bytes go.
  return std::regex_replace(log, std::regex("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "),
                            "$1");
}

TEST(LogFileTest, StampsLinesAndKeepsEveryOneAcrossARotation) {
  LogFolder dir;
  const std::filesystem::path log = dir.Path / "Tidewell_Net_AutoLogin.log";
  {
    LogFile f(log.wstring(), 300);
    f.write("🚀 first\n");
    // Read while the writer is still open: a line must be on disk once write returns.
    EXPECT_TRUE(std::regex_match(fileBytes(log),
                                 std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 🚀 first\n")))
        << fileBytes(log);
    std::string all = "🚀 first\n";
    // With 20 bytes of stamp a line, this comes to 31 + 8 × 45 = 391 bytes: too much for one file,
    // little enough for two.
    for (int i = 0; i < 8; ++i) {
      const std::string line = "⚠️ 检测到断网 " + std::to_string(i) + "\n";
      f.write("⚠️ 检测到断网 ");
      f.write(std::to_string(i) + "\n");  // a line in two writes stays one line
      all += line;
    }
    // One rotation: the older lines in .1, the newer in the log, none lost
    // or cut, and neither file past the limit.
    const std::filesystem::path old = dir.Path / "Tidewell_Net_AutoLogin.log.1";
    ASSERT_TRUE(std::filesystem::exists(old));
    EXPECT_LE(std::filesystem::file_size(log), 300u);
    EXPECT_LE(std::filesystem::file_size(old), 300u);
    EXPECT_EQ(unstamped(fileBytes(old)) + unstamped(fileBytes(log)), all);
  }
  // A new writer appends to what is there.
  const auto before = std::filesystem::file_size(log);
  LogFile again(log.wstring(), 300);
  again.write("x\n");
  // 20 bytes of stamp plus the two of "x\n".
  EXPECT_EQ(std::filesystem::file_size(log), before + 22);
}

TEST(LogFileTest, KeepsTheNewestFilesAndFoldsRepeats) {
  LogFolder dir;
  const std::filesystem::path log = dir.Path / "Tidewell_Net_AutoLogin.log";
  std::string all;
  {
    LogFile f(log.wstring(), 300, 3);
    for (int i = 0; i < 40; ++i) {
      const std::string line = "❌ 登录请求失败: " + std::to_string(i) + "\n";
      f.write(line);
      all += line;
    }
  }
  const auto name = [&](int i) {
    return i == 0 ? log : std::filesystem::path(log.wstring() + L"." + std::to_wstring(i));
  };
  // A count of 3 includes the log itself: the log, .1 and .2 may exist, .3 may not.
  EXPECT_FALSE(std::filesystem::exists(name(3)));
  // Joined oldest first, so the text must be an exact suffix of all that was written; a gap, a cut
  // line or a wrong order would break the match.
  const std::string kept = unstamped(fileBytes(name(2)) + fileBytes(name(1)) + fileBytes(name(0)));
  ASSERT_GT(kept.size(), 300u);  // more than one file holds
  EXPECT_TRUE(all.ends_with(kept)) << kept;

  // The same line again and again is written once, and counted at the end.
  std::filesystem::remove(log);
  {
    LogFile f(log.wstring());
    for (int i = 0; i < 3; ++i) f.write("🌙 学生模式：当前为禁网时段，暂停重连\n");
    f.close();
  }
  EXPECT_TRUE(std::regex_match(
      unstamped(fileBytes(log)),
      std::regex("🌙 学生模式：当前为禁网时段，暂停重连\n🔁 前面的 1 行又重复了 2 次（.*）\n")))
      << fileBytes(log);
}

TEST(LogFileTest, AWriterStartedAgainCountsOn) {
  LogFolder dir;
  const std::filesystem::path log = dir.Path / "Tidewell_Net_AutoLogin.log";
  // Each start is a new LogFile, so the repeat count has to outlive the object. Five starts give
  // one written block and 4 repeats, and matching the whole file allows just one count line.
  for (int start = 0; start < 5; ++start) {
    LogFile f(log.wstring());
    f.write("🚀 banner\n❌ 错误: 请在 'config.txt' 中填写用户名和密码\n");
    f.close();
  }
  EXPECT_TRUE(std::regex_match(
      unstamped(fileBytes(log)),
      std::regex("🚀 banner\n❌ 错误: 请在 'config.txt' 中填写用户名和密码\n"
                 "🔁 前面的 2 行又重复了 4 次（.*）\n")))
      << fileBytes(log);
}

TEST(LogFileTest, NeverWritesThroughALink) {
  LogFolder dir;
  const std::filesystem::path other = dir.Path / "someone-elses.txt";
  const std::filesystem::path log = dir.Path / "Tidewell_Net_AutoLogin.log";
  std::ofstream(other, std::ios::binary) << "theirs\n";
  // The log's name now leads to the same file data as the other name, so a plain append would
  // change both.
  std::filesystem::create_hard_link(other, log);
  {
    LogFile f(log.wstring());
    f.write("用户: 2209150318\n");
  }
  EXPECT_EQ(fileBytes(other), "theirs\n");
}

}  // namespace
