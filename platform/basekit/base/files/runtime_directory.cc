/*
 * RuntimeDirectoryPath only works out the name from the environment, VerifiedRuntimeDirectory
 * checks what stands there, and EnsureRuntimeDirectory creates it first and then runs the same
 * checks. The path is worked out anew on each call, so a changed variable takes effect at once.
 */
#include "base/files/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/files/file_path.h"
#include "base/files/file_util.h"

namespace base {

std::string RuntimeDirectoryPath() {
  std::string dir;
  if (const char* own = std::getenv("SORVETIL_RUNTIME_DIR"); own && *own) {
    dir = own;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::string(xdg) + "/sorvetil";
  } else {
    dir = "/tmp/sorvetil-" + std::to_string(::geteuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string EnsureRuntimeDirectory(std::string* error) {
  const std::string dir = RuntimeDirectoryPath();
  if (dir.empty() || !CreateDirectory(FilePath(dir))) {
    if (error) *error = "runtime folder " + dir + " cannot be made";
    return "";
  }
  // CreateDirectory also accepts a folder that was already there, whatever its owner or mode, or a
  // link to one, so success there is not enough.
  return VerifiedRuntimeDirectory(error);
}

std::string VerifiedRuntimeDirectory(std::string* error) {
  const std::string dir = RuntimeDirectoryPath();
  std::string why;
  // lstat, not stat: a link planted in the folder's place could lead anywhere.
  struct stat st;
  if (dir.empty() || ::lstat(dir.c_str(), &st) != 0) {
    why = "is missing";
  } else if (!S_ISDIR(st.st_mode)) {
    why = "is not a folder";
  } else if (st.st_uid != ::geteuid()) {
    why = "belongs to user " + std::to_string(st.st_uid) + ", not " + std::to_string(::geteuid());
  } else if ((st.st_mode & 0777) != 0700) {
    // Three octal digits and the terminating zero fit: 0755 prints as "755".
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%03o", static_cast<unsigned>(st.st_mode & 0777));
    why = std::string("has mode ") + mode + ", not 700";
  } else {
    return dir;
  }
  if (error) *error = "runtime folder " + dir + " " + why;
  return "";
}

}  // namespace base
