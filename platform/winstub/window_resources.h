#ifndef PLATFORM_WINSTUB_WINDOW_RESOURCES_H_
#define PLATFORM_WINSTUB_WINDOW_RESOURCES_H_

#include <memory>
#include <string>

#include "platform/winstub/window_table.h"

namespace winstub {

// Forgets a window of this process: its handle, its class count, its listening socket and the
// socket file (only while the file is still the one it made).
void ReleaseWindowResources(const std::shared_ptr<LocalWindow>& window);

// A window of this process that shows something (is not message-only), or null with
// ERROR_INVALID_WINDOW_HANDLE as the last error.
std::shared_ptr<LocalWindow> FindShowingWindow(HWND handle);

// Removes `dir`/`file_name` only while it is still the socket with `inode`, so a window that
// has taken the name since is left alone.
void UnlinkIfSame(const std::string& dir, const std::string& file_name, ino_t inode);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WINDOW_RESOURCES_H_
