/*
 * Hands out window handles and maps them to this process's windows and to those found in other
 * processes. Both maps draw on one counter, so a handle is in at most one of them. Lookups take
 * the lock only for the search and return shared pointers, copies or handles, so a result stays
 * usable after its entry is removed.
 */
#include "platform/winstub/window_table.h"

namespace winstub {

WindowTable& WindowTable::Get() {
  // Never destroyed: windows of threads that end during process exit still look themselves up.
  static WindowTable* table = new WindowTable();
  return *table;
}

HWND WindowTable::NextHandle() {
  const ULONG_PTR value = next_handle_;
  // Handles run 0x10010, 0x10020 and so on. ChildrenOf relies on the values rising.
  next_handle_ += 0x10;
  return reinterpret_cast<HWND>(value);
}

HWND WindowTable::AddLocal(std::shared_ptr<LocalWindow> window) {
  std::lock_guard<std::mutex> hold(lock_);
  const HWND handle = NextHandle();
  // The handle is stored before the window enters the map, so no lookup can return a window that
  // lacks it.
  window->handle = handle;
  local_[reinterpret_cast<ULONG_PTR>(handle)] = std::move(window);
  return handle;
}

void WindowTable::RemoveLocal(HWND handle) {
  std::lock_guard<std::mutex> hold(lock_);
  local_.erase(reinterpret_cast<ULONG_PTR>(handle));
}

std::shared_ptr<LocalWindow> WindowTable::FindLocal(HWND handle) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = local_.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == local_.end() ? nullptr : it->second;
}

std::shared_ptr<LocalWindow> WindowTable::FindLocalByFile(const std::string& file_name) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [value, window] : local_) {
    // The map is keyed by handle, so a name needs a walk through the windows; if two shared a
    // name, the older would be returned.
    if (window->file_name == file_name)
      return window;
  }
  return nullptr;
}

std::vector<HWND> WindowTable::ChildrenOf(HWND parent) const {
  std::vector<HWND> children;
  // Windows without a parent hold null in this field, so a null `parent` would match all of them.
  if (!parent)
    return children;
  std::lock_guard<std::mutex> hold(lock_);
  // Handles grow with every new window, so the map's order is the order of making.
  for (const auto& [value, window] : local_) {
    if (window->parent == parent)
      children.push_back(window->handle);
  }
  return children;
}

std::vector<std::shared_ptr<LocalWindow>> WindowTable::WindowsOfThread(pid_t thread_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::shared_ptr<LocalWindow>> windows;
  for (const auto& [value, window] : local_) {
    if (window->thread_id == thread_id)
      windows.push_back(window);
  }
  return windows;
}

HWND WindowTable::AddRemote(RemoteWindow window) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& [value, known] : remote_) {
    // The inode and pid count too: when a new socket takes over a known name, it gets a new handle
    // and the old handle keeps its old record.
    if (known.dir == window.dir && known.file_name == window.file_name &&
        known.inode == window.inode && known.pid == window.pid) {
      return known.handle;
    }
  }
  const HWND handle = NextHandle();
  window.handle = handle;
  remote_[reinterpret_cast<ULONG_PTR>(handle)] = std::move(window);
  return handle;
}

std::optional<RemoteWindow> WindowTable::FindRemote(HWND handle) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = remote_.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == remote_.end())
    return std::nullopt;
  return it->second;
}

}  // namespace winstub
