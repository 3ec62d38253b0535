#include "base/files/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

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

std::string EnsureRuntimeDirectory() {
  std::string dir = RuntimeDirectoryPath();
  if (dir.empty() || !CreateDirectory(FilePath(dir))) return "";
  // lstat, not stat: a link planted in the folder's place could lead anywhere.
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return "";
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return "";
  return dir;
}

}  // namespace base
