#include "platform/container.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_util.h"

namespace container {

Result<void> makePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return osError("mkdir " + path, errno);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return osError("stat " + path, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
    return fail(path + ": not a folder of this user's alone");
  }
  return {};
}

Result<void> enterFolder(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return osError("chdir " + path, errno);
  return {};
}

void setEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

Result<void> execute(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return osError("exec " + program, errno);
}

}  // namespace container
