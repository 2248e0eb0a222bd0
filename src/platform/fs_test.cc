#include "platform/fs.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_env.h"

#ifdef _WIN32
#include <sddl.h>
#endif

namespace {

// A folder of its own for each test, removed with it.
struct TempFolder {
  TempFolder() {
    Path = std::filesystem::temp_directory_path() /
           ("tidewell-fs-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(Path);
  }
  ~TempFolder() { std::filesystem::remove_all(Path); }
  std::string file(const char* name) const { return (Path / name).string(); }
  std::filesystem::path Path;
};

TEST(FsTest, APrivateFileKeepsOtherUsersOut) {
  TempFolder dir;
  const std::string path = dir.file("config.txt");
  ASSERT_TRUE(fs::createPrivateFile(path, "User=u\nPassword=密码\n").has_value());
  EXPECT_FALSE(othersMayOpen(path));
  const Result<std::string> back = fs::readRegularFile(path, 100);
  ASSERT_TRUE(back.has_value()) << back.error().Message;
  EXPECT_EQ(*back, "User=u\nPassword=密码\n");
  // A file planted since it was found missing is not written into.
  const Result<void> again = fs::createPrivateFile(path, "x");
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().Message.starts_with("open " + path + ": ")) << again.error().Message;
  EXPECT_EQ(fs::readRegularFile(path, 100).value_or("(error)"), "User=u\nPassword=密码\n");
}

TEST(FsTest, ATouchSaysNowAndKeepsTheBytes) {
  TempFolder dir;
  const std::string path = dir.file("status");
  ASSERT_TRUE(fs::replaceFile(path, "kind=online\n").has_value());
  // A time in the past, then the touch: the file's time is now again.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  const Result<std::int64_t> before = fs::modifiedAt(path);
  ASSERT_TRUE(before.has_value()) << before.error().Message;
  EXPECT_NEAR(static_cast<double>(*before), static_cast<double>(now - 3600), 5);
  ASSERT_TRUE(fs::touchFile(path).has_value());
  const Result<std::int64_t> after = fs::modifiedAt(path);
  ASSERT_TRUE(after.has_value());
  EXPECT_NEAR(static_cast<double>(*after), static_cast<double>(now), 5);
  EXPECT_EQ(fs::readRegularFile(path, 100).value_or("(error)"), "kind=online\n");
  EXPECT_FALSE(fs::touchFile(dir.file("missing")).has_value());
  EXPECT_FALSE(fs::modifiedAt(dir.file("missing")).has_value());
}

#ifdef _WIN32
TEST(FsTest, AFileInAFolderProtectedButOpenToAllIsStillPrivate) {
  // A protected list is not a private one: a drive's root, C:\Users\Public.
  TempFolder dir;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  const std::filesystem::path open = dir.Path / "open";
  ASSERT_TRUE(::CreateDirectoryW(open.wstring().c_str(), &sa));
  ::LocalFree(sd);
  const std::string path = (open / "config.txt").string();
  ASSERT_TRUE(fs::createPrivateFile(path, "Password=p\n").has_value());
  EXPECT_FALSE(othersMayOpen(path));
}
#endif

}  // namespace
