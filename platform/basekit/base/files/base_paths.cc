/*
 * Turns a path key into a path by asking the environment, the user database, the /proc link of the
 * process or the dynamic loader. Each lookup fills a local path that is copied out only on
 * success, so a failed key leaves the caller's result unchanged. Environment overrides are tried
 * before the defaults.
 */
#include "base/files/base_paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/files/file_util.h"

#ifndef SORVETIL_PROGRAM_FILES_DEFAULT
// Where an install puts shared program files when the deployment does not say otherwise.
#define SORVETIL_PROGRAM_FILES_DEFAULT "/usr/local/lib"
#endif

namespace base {

namespace {

// Only absolute values count: a relative one would move with the current folder.
bool AbsoluteFromEnvironment(const char* name, FilePath* result) {
  const char* value = ::getenv(name);
  // An empty value fails this test too, since its first character is the NUL, and so counts as
  // unset.
  if (value == nullptr || value[0] != '/') return false;
  *result = FilePath(value);
  return true;
}

bool HomeDirectory(FilePath* result) {
  if (AbsoluteFromEnvironment("HOME", result)) return true;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // A missing user entry returns 0 with found set to null, so both are tested. The strings of the
  // entry live in buffer and must be copied into the FilePath before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return false;
  }
  *result = FilePath(found->pw_dir);
  return true;
}

bool ExecutablePath(FilePath* result) {
  char buffer[PATH_MAX];
  // readlink does not write a terminating NUL, so the string is built from the returned length.
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return false;
  *result = FilePath(std::string(buffer, static_cast<size_t>(length)));
  return true;
}

bool ModulePath(FilePath* result) {
  Dl_info info;
  // The address of a function in this file identifies the module that contains it: the shared
  // library if linked into one, otherwise the program.
  if (::dladdr(reinterpret_cast<void*>(&PathProviderPosix), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved) == nullptr) {
    // The program itself may be named as it was started; its link is the reliable answer.
    return ExecutablePath(result);
  }
  *result = FilePath(resolved);
  return true;
}

}  // namespace

bool PathProviderPosix(int key, FilePath* result) {
  FilePath path;
  switch (key) {
    case FILE_EXE:
      if (!ExecutablePath(&path)) return false;
      break;
    case DIR_EXE:
      if (!ExecutablePath(&path)) return false;
      path = path.DirName();
      break;
    case FILE_MODULE:
      if (!ModulePath(&path)) return false;
      break;
    case DIR_MODULE:
      if (!ModulePath(&path)) return false;
      path = path.DirName();
      break;
    case DIR_TEMP:
      if (!GetTempDir(&path)) return false;
      break;
    case DIR_ROAMING_APP_DATA:
      // Either variable names the folder itself; ".config" is appended only to the home directory.
      if (!AbsoluteFromEnvironment("SORVETIL_APPDATA", &path) &&
          !AbsoluteFromEnvironment("XDG_CONFIG_HOME", &path)) {
        if (!HomeDirectory(&path)) return false;
        path = path.Append(".config");
      }
      break;
    case DIR_COMMON_FILES:
      if (!AbsoluteFromEnvironment("SORVETIL_PROGRAM_FILES", &path)) {
        path = FilePath(SORVETIL_PROGRAM_FILES_DEFAULT);
      }
      break;
    // DIR_CURRENT and the range markers end here as well.
    default:
      return false;
  }
  *result = path;
  return true;
}

}  // namespace base
