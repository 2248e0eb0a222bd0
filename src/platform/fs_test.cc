#include "platform/fs.h"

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
