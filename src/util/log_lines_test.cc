#include "util/log_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const Stamp kMorning{2026, 12, 15, 8, 0, 1};

TEST(LogLinesTest, LeadsEveryLineWithTheLocalTime) {
  EXPECT_EQ(stampText(kMorning), "2026-12-15 08:00:01 ");
  EXPECT_EQ(stampText({2027, 1, 2, 23, 59, 9}), "2027-01-02 23:59:09 ");
  const struct {
    const char* Name;
    std::vector<std::string> Writes;
    std::string Want;
  } cases[] = {
      {"one line", {"⚠️ 检测到断网，正在重新登录...\n"},
       "2026-12-15 08:00:01 ⚠️ 检测到断网，正在重新登录...\n"},
      {"several lines in one write", {"用户: u\n密码: ******\n"},
       "2026-12-15 08:00:01 用户: u\n2026-12-15 08:00:01 密码: ******\n"},
      {"a line in pieces gets one stamp", {"响应内容: ", "dr1003({});", "\n"},
       "2026-12-15 08:00:01 响应内容: dr1003({});\n"},
      {"an empty line is a line", {"a\n\n"}, "2026-12-15 08:00:01 a\n2026-12-15 08:00:01 \n"},
      {"bytes kept as they are", {std::string("\r\x00\xff\n", 4)},
       "2026-12-15 08:00:01 " + std::string("\r\x00\xff\n", 4)},
      {"nothing", {""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    bool atLineStart = true;
    std::string got;
    for (const std::string& w : c.Writes) got += stampLines(w, kMorning, atLineStart);
    EXPECT_EQ(got, c.Want);
    EXPECT_EQ(atLineStart, c.Want.empty() || c.Want.back() == '\n');
  }
}

TEST(LogLinesTest, RotatesOnlyPastTheLimit) {
  const struct {
    std::uint64_t Size, Adding;
    bool Rotate;
  } cases[] = {
      {0, 10, false},          {0, kLogLimit + 1, false},  // an empty log takes any write
      {100, 10, false},        {kLogLimit - 10, 10, false},
      {kLogLimit - 10, 11, true}, {kLogLimit, 1, true},
      {kLogLimit + 5, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + "+" + std::to_string(c.Adding));
    EXPECT_EQ(rotateBefore(c.Size, c.Adding, kLogLimit), c.Rotate);
  }
}

}  // namespace
