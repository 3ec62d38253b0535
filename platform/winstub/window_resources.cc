/*
 * Takes a window of this process out of the shared tables and removes its socket file, and looks
 * up windows that have something to show. Release starts with the handle table, so new lookups by
 * handle fail before the class count, the file and the descriptor go.
 */
#include "platform/winstub/window_resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/winstub/last_error.h"
#include "platform/winstub/window_class_table.h"

namespace winstub {

void UnlinkIfSame(const std::string& dir, const std::string& file_name, ino_t inode) {
  const std::string path = dir + "/" + file_name;
  struct stat st;
  // lstat looks at the name itself, so a symbolic link is not followed and fails the socket test.
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode) {
    ::unlink(path.c_str());
  }
}

std::shared_ptr<LocalWindow> FindShowingWindow(HWND handle) {
  auto window = WindowTable::Get().FindLocal(handle);
  if (!window || window->message_only) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return window;
}

void ReleaseWindowResources(const std::shared_ptr<LocalWindow>& window) {
  WindowTable::Get().RemoveLocal(window->handle);
  WindowClassTable::Get().CountWindow(window->atom, -1);
  UnlinkIfSame(window->dir, window->file_name, window->inode);
  window->listen_fd.reset();
}

}  // namespace winstub
