#include "platform/log_file_windows.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct LogFolder {
  LogFolder() {
    Path = std::filesystem::temp_directory_path() / "tidewell-log-test";
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~LogFolder() { std::filesystem::remove_all(Path); }
  std::filesystem::path Path;
};

// Without the time stamps: what the console would have shown.
std::string unstamped(const std::string& log) {
  return std::regex_replace(log, std::regex("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "),
                            "$1");
}

TEST(LogFileTest, StampsLinesAndKeepsEveryOneAcrossARotation) {
  LogFolder dir;
  const std::filesystem::path log = dir.Path / "Tidewell_Net_AutoLogin.log";
  {
    LogFile f(log.wstring(), 300);
    f.write("🚀 first\n");
    EXPECT_TRUE(std::regex_match(contents(log),
                                 std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 🚀 first\n")))
        << contents(log);
    std::string all = "🚀 first\n";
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
    EXPECT_EQ(unstamped(contents(old)) + unstamped(contents(log)), all);
  }
  // A new writer appends to what is there.
  const auto before = std::filesystem::file_size(log);
  LogFile again(log.wstring(), 300);
  again.write("x\n");
  EXPECT_EQ(std::filesystem::file_size(log), before + 22);
}

}  // namespace
