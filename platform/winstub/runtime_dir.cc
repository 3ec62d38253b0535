/*
 * Picks the runtime folder from the environment, creates it and accepts it only after checking its
 * type, owner and mode.
 */
#include "platform/winstub/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace winstub {

bool CreateDirectories(const std::string& path, unsigned mode) {
  if (path.empty())
    return false;
  // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/')
      continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      return false;
  }
  // EEXIST also comes for a plain file, hence this last check.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> RuntimeDirectory() {
  std::string dir;
  if (const char* own = std::getenv("SORVETIL_RUNTIME_DIR"); own && *own) {
    dir = own;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    dir = std::string(xdg) + "/sorvetil";
  } else {
    dir = "/tmp/sorvetil-" + std::to_string(::geteuid());
  }
  // With a trailing slash, lstat would follow a symbolic link instead of reporting the link.
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  if (!CreateDirectories(dir, 0700))
    return std::nullopt;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::nullopt;
  return dir;
}

}  // namespace winstub
