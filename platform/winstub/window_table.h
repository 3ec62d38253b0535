#ifndef PLATFORM_WINSTUB_WINDOW_TABLE_H_
#define PLATFORM_WINSTUB_WINDOW_TABLE_H_

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/winstub/posted_message_queue.h"
#include "platform/winstub/scoped_fd.h"
#include "platform/winstub/window_api.h"
#include "platform/winstub/window_surface.h"

namespace winstub {

// A window created by this process.
struct LocalWindow {
  HWND handle = nullptr;
  ATOM atom = 0;
  WNDPROC proc = nullptr;
  bool message_only = true;
  // A child window's parent (a window of the same thread); null for the others.
  HWND parent = nullptr;
  DWORD style = 0;
  pid_t thread_id = 0;  // the creating thread, the only one that runs `proc`
  std::string dir;
  std::string file_name;
  ino_t inode = 0;
  ScopedFd listen_fd;
  std::atomic<LONG_PTR> user_data{0};
  // The creating thread's posted messages; set before the window is published.
  std::shared_ptr<PostedMessageQueue> posted;
  // What the window shows (windows that are not message-only).
  WindowSurface surface;
};

// A window of another process, as found in the runtime folder. The pid is the kernel's.
struct RemoteWindow {
  HWND handle = nullptr;
  std::string dir;
  std::string file_name;
  ino_t inode = 0;
  pid_t pid = 0;
  pid_t thread_id = 0;
};

// Every HWND this process knows. Handles are never reused, so a stale one stays invalid; a
// window found again by lookup gets the same handle it had.
class WindowTable {
 public:
  static WindowTable& Get();

  HWND AddLocal(std::shared_ptr<LocalWindow> window);
  void RemoveLocal(HWND handle);
  std::shared_ptr<LocalWindow> FindLocal(HWND handle) const;
  std::shared_ptr<LocalWindow> FindLocalByFile(const std::string& file_name) const;
  // The windows whose parent is `parent`, in the order they were made.
  std::vector<HWND> ChildrenOf(HWND parent) const;
  // The windows made by thread `thread_id`.
  std::vector<std::shared_ptr<LocalWindow>> WindowsOfThread(pid_t thread_id) const;

  // Returns the existing handle when this socket file (same inode) was found before.
  HWND AddRemote(RemoteWindow window);
  std::optional<RemoteWindow> FindRemote(HWND handle) const;

 private:
  WindowTable() = default;
  HWND NextHandle();  // requires lock_

  mutable std::mutex lock_;
  ULONG_PTR next_handle_ = 0x10010;                          // guarded by lock_
  std::map<ULONG_PTR, std::shared_ptr<LocalWindow>> local_;  // guarded by lock_
  std::map<ULONG_PTR, RemoteWindow> remote_;                 // guarded by lock_
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WINDOW_TABLE_H_
