/*
 * Runs the installation code against the real file system, service manager and message formatter,
 * and checks what is left behind afterwards. The folder tests work inside a Parent, call prepare()
 * as the installer or the service, and then look at the disk, the returned messages and the
 * working directory. A successful prepare() changes state of the whole process, which the Parent
 * undoes when it goes out of scope. The recovery test registers a service, sets its failure
 * actions and reads them back. The last test formats an event message from the built daemon's own
 * resources.
 */
#include "platform/install.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include "test_env.h"
#include "util/service_rules.h"

namespace {

// A parent folder of its own, standing in for %ProgramData%; the working
// directory is given back afterwards.
struct Parent : ScratchFolder {
  // The base class is constructed first, so Path is ready when Folder is built from it. Folder is
  // only named here, not created, so a test can begin with it missing or with a file in its place.
  // Back must be taken before prepare() moves the working directory.
  Parent()
      : ScratchFolder("tidewell-install-test"),
        Folder(Path / "Tidewell_Net_AutoLogin"),
        Back(std::filesystem::current_path()) {}
  // Runs before the base class is destroyed. Windows will not remove a directory that is some
  // process's working directory, so the process has to step out of Folder first.
  ~Parent() {
    std::filesystem::current_path(Back);
    install::releaseDataFolder();
  }
  // Looks only at the direct children of Path, in no particular order; callers check the count
  // before using an entry.
  std::vector<std::filesystem::path> movedAside() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(Path)) {
      if (e.path().filename().string().starts_with("Tidewell_Net_AutoLogin.moved-")) {
        out.push_back(e.path());
      }
    }
    return out;
  }
  std::filesystem::path Folder, Back;
};

Result<std::vector<std::string>> prepare(install::Role role, const Parent& p) {
  return install::prepareDataFolder(role, p.Folder.wstring());
}

TEST(DataFolderTest, OnlyTheInstallerMakesAMissingFolder) {
  {
    // Made by the service, it could hold what a user planted under its name.
    Parent p;
    const auto refused = prepare(install::Role::Service, p);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().Message.find("不存在；请以管理员身份修复安装"), std::string::npos)
        << refused.error().Message;
    // A refusal must also leave nothing behind, or the service's next start would find a folder it
    // had made itself.
    EXPECT_FALSE(std::filesystem::exists(p.Folder));
  }
  for (const install::Role role : {install::Role::Installer}) {
    Parent p;
    const auto done = prepare(role, p);
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // success.
    ASSERT_TRUE(done.has_value()) << done.error().Message;
    // The list holds one message for each thing that had to be put right; making a missing folder
    // is not one of them.
    EXPECT_TRUE(done->empty());
    EXPECT_TRUE(std::filesystem::is_directory(p.Folder));
    // Compares the directories themselves rather than the spelling of their paths, which may
    // differ for the same folder.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), p.Folder));
    // Used again as it is, by either.
    std::ofstream(p.Folder / "config.txt", std::ios::binary) << "User=u\n";
    for (const install::Role again : {install::Role::Installer, install::Role::Service}) {
      const auto used = prepare(again, p);
      ASSERT_TRUE(used.has_value()) << used.error().Message;
      EXPECT_TRUE(used->empty());
      EXPECT_EQ(fileBytes(p.Folder / "config.txt"), "User=u\n");
    }
  }
}

TEST(DataFolderTest, MovesAsideAFileInItsPlace) {
  {
    Parent p;
    // The temporary stream closes at the end of the statement, so the bytes are written and no
    // handle is open when prepare() runs. Binary mode keeps "\n" from becoming "\r\n", which the
    // byte comparison below would notice.
    std::ofstream(p.Folder, std::ios::binary) << "not a folder\n";
    const auto refused = prepare(install::Role::Service, p);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().Message.find("它不是文件夹"), std::string::npos);
    EXPECT_EQ(fileBytes(p.Folder), "not a folder\n");
  }
  for (const install::Role role : {install::Role::Installer}) {
    Parent p;
    std::ofstream(p.Folder, std::ios::binary) << "not a folder\n";
    const auto done = prepare(role, p);
    ASSERT_TRUE(done.has_value()) << done.error().Message;
    ASSERT_EQ(done->size(), 1u);
    EXPECT_NE((*done)[0].find("它不是文件夹"), std::string::npos) << (*done)[0];
    EXPECT_TRUE(std::filesystem::is_directory(p.Folder));
    const auto aside = p.movedAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fileBytes(aside[0]), "not a folder\n");  // kept
    // The message has to give the new name, so that whoever reads it can find the file again.
    EXPECT_NE((*done)[0].find(aside[0].filename().string()), std::string::npos);
  }
}

TEST(DataFolderTest, NeverReadsOrWritesThroughAHardLink) {
  Parent p;
  ASSERT_TRUE(prepare(install::Role::Installer, p).has_value());
  const std::filesystem::path theirs = p.Path / "someone-elses.txt";
  for (const char* name : {"config.txt", "Tidewell_Net_AutoLogin.log"}) {
    SCOPED_TRACE(name);
    // Written anew in each round, since the end of the round removes it.
    std::ofstream(theirs, std::ios::binary) << "theirs\n";
    std::filesystem::create_hard_link(theirs, p.Folder / name);
    // The service will not use it, and says what to do.
    const auto service = prepare(install::Role::Service, p);
    ASSERT_FALSE(service.has_value());
    EXPECT_NE(service.error().Message.find(name), std::string::npos) << service.error().Message;
    EXPECT_NE(service.error().Message.find("修复"), std::string::npos);
    // The installer removes the name; the file it led to stays as it was.
    const auto installer = prepare(install::Role::Installer, p);
    ASSERT_TRUE(installer.has_value()) << installer.error().Message;
    // Exactly one message shows that the service's refusal left the link in place, and that the
    // previous round's name is not reported again.
    ASSERT_EQ(installer->size(), 1u);
    EXPECT_NE((*installer)[0].find("链接"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(p.Folder / name));
    EXPECT_EQ(fileBytes(theirs), "theirs\n");
    std::filesystem::remove(theirs);
  }
}

TEST(DataFolderTest, ReplacesConfigByMovingANewFileOverIt) {
  Parent p;
  ASSERT_TRUE(prepare(install::Role::Installer, p).has_value());
  const std::filesystem::path theirs = p.Path / "someone-elses.txt";
  std::ofstream(theirs, std::ios::binary) << "theirs\n";
  std::filesystem::create_hard_link(theirs, p.Folder / "config.txt");
  // Takes no path, so it depends on the prepare() call above. Both names lead to one file here:
  // writing in place would change the other name's content too, while moving a new file over
  // config.txt only detaches that name.
  ASSERT_TRUE(install::replaceConfig("User=u\nPassword=p\n").has_value());
  EXPECT_EQ(fileBytes(p.Folder / "config.txt"), "User=u\nPassword=p\n");
  EXPECT_EQ(fileBytes(theirs), "theirs\n");
  EXPECT_FALSE(std::filesystem::exists(p.Folder / "config.txt.new"));
  EXPECT_FALSE(othersMayOpen((p.Folder / "config.txt").string()));
}

TEST(RecoveryTest, IsSetOnTheServiceAsPlanned) {
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  const wchar_t* name = L"Tidewell_Recovery_Test";
  // The program path is only stored, as the service is never started.
  SC_HANDLE service = ::CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, L"C:\\windows\\notepad.exe", nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << ::GetLastError();
  const Result<void> set = install::setRecovery("Tidewell_Recovery_Test", recoveryPlan());
  EXPECT_TRUE(set.has_value()) << set.error().Message;

  // What the service manager kept of it (Wine keeps the actions in the
  // service's registry key, and not the flag).
  DWORD size = 0;
  ::QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, nullptr, 0, &size);
  // The first query only asks for the size. The minimum keeps the buffer large enough for the
  // structure even if that size stays 0.
  std::vector<BYTE> buffer(std::max<DWORD>(size, sizeof(SERVICE_FAILURE_ACTIONSW)));
  if (::QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &size)) {
    // lpsaActions points into the same buffer, so the buffer must outlive every use of kept.
    const auto* kept = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buffer.data());
    // An empty list of actions is accepted under Wine only; on Windows it goes on to fail the
    // checks below.
    if (kept->cActions > 0 || !runningUnderWine()) {
      // The reset period is in seconds, so 86400 is one day; the delays below are in milliseconds,
      // so 15000 is 15 seconds.
      EXPECT_EQ(kept->dwResetPeriod, 86400u);
      ASSERT_EQ(kept->cActions, 3u);
      for (DWORD i = 0; i < kept->cActions; ++i) {
        EXPECT_EQ(kept->lpsaActions[i].Type, SC_ACTION_RESTART);
        EXPECT_EQ(kept->lpsaActions[i].Delay, 15000u);
      }
    }
  }
  ::DeleteService(service);
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
}

TEST(EventLogTest, TheProgramCarriesTheMessageEventViewerShows) {
  // Event Viewer formats event 1 with the message table of the program the
  // event source names: the daemon, built beside these tests.
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::filesystem::path daemon =
      std::filesystem::path(std::wstring(self, n)).parent_path() / "Tidewell_Net_AutoLogin.exe";
  // Mapped as data, the daemon's resources can be read without running any of its code.
  const HMODULE module = ::LoadLibraryExW(daemon.wstring().c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << ::GetLastError();
  const std::wstring line = L"\u2705 \u5b88\u62a4\u8fdb\u7a0b\u542f\u52a8";  // ✅ 守护进程启动
  // With FORMAT_MESSAGE_ARGUMENT_ARRAY the inserts come from an array of pointer-sized values
  // instead of a va_list, hence the cast in the call. It holds a bare pointer, so line must stay
  // alive until the call returns.
  const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(line.c_str())};
  wchar_t out[256];
  const DWORD got = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                     module, 1, 0, out, 256, reinterpret_cast<va_list*>(
                                         const_cast<DWORD_PTR*>(args)));
  ::FreeLibrary(module);
  ASSERT_GT(got, 0u) << ::GetLastError();
  // The text must be the insert alone plus the line end that the message itself carries.
  EXPECT_EQ(std::wstring(out, got), line + L"\r\n");
}

}  // namespace
