#include "container/settings.h"

#include <string>

#include <gtest/gtest.h>

#include "config/config_file.h"

namespace {

TEST(ContainerSettingsTest, TheEnvironmentFirstThenTheDataFolder) {
  ContainerEnv none;
  ContainerEnv user;
  user.User = "2209150318";
  ContainerEnv empty;
  empty.NetType = "";  // set, if empty: still the environment's
  // The data folder has a config.txt here as well, and the environment still wins.
  EXPECT_EQ(settingsSource(user, true), SettingsSource::Environment);
  EXPECT_EQ(settingsSource(empty, false), SettingsSource::Environment);
  EXPECT_EQ(settingsSource(none, true), SettingsSource::DataFolder);
  EXPECT_EQ(settingsSource(none, false), SettingsSource::None);
}

TEST(ContainerSettingsTest, WritesWhatTheDaemonReadsBack) {
  ContainerEnv env;
  env.User = "2209150318";
  // Holds what could upset the parser: a second = on the line, a # that does not start it, and a
  // blank inside. Each must come back unchanged.
  env.Password = "Pw d&=%+密#x";
  env.NetType = "TeleCom";
  env.StudentMode = "true";
  env.RouterIP = "10.9.88.77";
  env.RouterMAC = "52:7E:19:C0:3B:D6";
  env.Interface = "eth1";
  const Result<std::string> text = containerConfigText(env, std::nullopt);
  ASSERT_TRUE(text.has_value()) << text.error().Message;
  EXPECT_EQ(*text, "User=2209150318\nPassword=Pw d&=%+密#x\nNet_Type=TeleCom\nStudent_Mode=1\n"
                   "Router_IP=10.9.88.77\nRouter_MAC=52:7E:19:C0:3B:D6\nInterface=eth1\n");
  const Result<Config> back = parseConfigText(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Password, "Pw d&=%+密#x");
  EXPECT_TRUE(back->StudentMode);
  EXPECT_EQ(back->Interface, "eth1");
}

TEST(ContainerSettingsTest, ThePasswordFromASecretFile) {
  EXPECT_EQ(passwordFromFile("s3cret\n"), "s3cret");
  EXPECT_EQ(passwordFromFile("s3cret\r\n"), "s3cret");
  EXPECT_EQ(passwordFromFile("s3cret"), "s3cret");
  EXPECT_EQ(passwordFromFile("s3cret\n\n"), "s3cret\n");  // then refused below
  EXPECT_EQ(passwordFromFile(std::string(kMaxPasswordFile, 'p')).value_or(""),
            std::string(kMaxPasswordFile, 'p'));
  // A longer file is no password: refused whole, not cut to its beginning.
  const Result<std::string> big = passwordFromFile(std::string(kMaxPasswordFile + 1, 'p'));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message,
            "TIDEWELL_PASSWORD_FILE 指向的文件超过 4096 字节，不会是密码：请检查挂载的是不是密码文件");
  ContainerEnv env;
  env.User = "u";
  env.PasswordFile = "/run/secrets/tidewell_password";
  const Result<std::string> text = containerConfigText(env, std::string("s3cret"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "User=u\nPassword=s3cret\nNet_Type=\nStudent_Mode=0\nRouter_IP=\nRouter_MAC=\n");
}

TEST(ContainerSettingsTest, RefusesWhatConfigTxtCannotCarryWithoutShowingIt) {
  const struct {
    const char* Name;
    ContainerEnv Env;
    std::optional<std::string> File;
    std::string Error;
  } cases[] = {
      {"a line break", {.User = "u", .Password = "sec\nret"}, std::nullopt,
       "TIDEWELL_PASSWORD 的值里有换行，或首尾有空白：config.txt 写不下"},
      {"a blank at the end", {.User = "u", .Password = "secret "}, std::nullopt,
       "TIDEWELL_PASSWORD 的值里有换行，或首尾有空白：config.txt 写不下"},
      {"a full-width blank first", {.User = "\xe3\x80\x80u", .Password = "p"}, std::nullopt,
       "TIDEWELL_USER 的值里有换行，或首尾有空白：config.txt 写不下"},
      {"from the file", {.User = "u", .PasswordFile = "/s"}, std::string("sec\nret"),
       "TIDEWELL_PASSWORD_FILE 的值里有换行，或首尾有空白：config.txt 写不下"},
      {"both ways", {.User = "u", .Password = "p", .PasswordFile = "/s"}, std::string("p"),
       "TIDEWELL_PASSWORD 和 TIDEWELL_PASSWORD_FILE 只能设置一个"},
      {"student mode", {.User = "u", .Password = "p", .StudentMode = "weekdays"}, std::nullopt,
       "TIDEWELL_STUDENT_MODE 只能是 1 或 0（也可以写 true、false）"},
      {"the router's IP alone", {.User = "u", .Password = "p", .RouterIP = "10.9.88.77"},
       std::nullopt,
       "TIDEWELL_ROUTER_IP 和 TIDEWELL_ROUTER_MAC 必须一起设置（路由器模式），或者都不设置（本机模式）"},
      {"the router's MAC alone, the IP empty",
       {.User = "u", .Password = "p", .RouterIP = "", .RouterMAC = "52:7E:19:C0:3B:D6"},
       std::nullopt,
       "TIDEWELL_ROUTER_IP 和 TIDEWELL_ROUTER_MAC 必须一起设置（路由器模式），或者都不设置（本机模式）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<std::string> got = containerConfigText(c.Env, c.File);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message, c.Error);
  }
}

TEST(ContainerSettingsTest, ZoneNamesBecomeTheRulesTheyFollow) {
  const struct {
    const char* In;
    const char* Want;  // "" where it is refused
  } cases[] = {
      {"Asia/Shanghai", "CST-8"},
      {":Asia/Shanghai", "CST-8"},
      {"PRC", "CST-8"},
      {"Asia/Hong_Kong", "HKT-8"},
      {"Asia/Tokyo", "JST-9"},
      {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
      {"Etc/GMT-8", "<+08>-8"},
      {"UTC", "UTC0"},
      {"Etc/UTC", "UTC0"},
      {"", "CST-8"},  // the image's own
      {"CST-8", "CST-8"},
      {"JST-9", "JST-9"},
      {"<+0530>-5:30", "<+0530>-5:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"EST5EDT,M3.2.0/2:00:00,M11.1.0/-1", "EST5EDT,M3.2.0/2:00:00,M11.1.0/-1"},
      {"XXX3YYY,J60,300/2", "XXX3YYY,J60,300/2"},
      {"Asia/Nowhere", ""},
      {"asia/shanghai", ""},
      {"garbage", ""},
      {"CST", ""},
      {"CS-8", ""},
      {"CST-25", ""},
      {"CET-1CEST,M13.5.0,M10.5.0", ""},
      {"CET-1CEST,M3.5.0", ""},
      {"CST-8 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    const Result<std::string> got = containerZone(c.In);
    if (*c.Want == '\0') {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error().Message,
                "TZ=" + std::string(c.In) +
                    " 不是认得的时区：请写时区的名字（如 Asia/Shanghai、Asia/Tokyo、Europe/Berlin、"
                    "UTC），或 POSIX 格式（如 CST-8、JST-9）；不设置 TZ 就是中国时间");
    } else {
      EXPECT_EQ(got.value_or("refused: " + got.error().Message), c.Want);
    }
  }
}

}  // namespace
