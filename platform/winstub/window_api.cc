/*
 * Keeps this process's windows in a table and gives each one that is not a child a listening Unix
 * socket, whose file lets other processes find it. CreateWindowExW checks parent and class, opens
 * the socket, enters the window in the table, has the thread's message queue watch the socket and
 * only then calls the window procedure. DestroyWindow undoes this on the same thread.
 * FindWindowExW goes through the socket files and turns a live one of another process into a
 * remote handle, which IsWindow and GetWindowThreadProcessId probe again before they answer for
 * it.
 */
#include "platform/winstub/window_api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/files/runtime_directory.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/thread_message_queue.h"
#include "platform/winstub/unix_socket.h"
#include "platform/winstub/utf16.h"
#include "platform/winstub/window_class_table.h"
#include "platform/winstub/window_finder.h"
#include "platform/winstub/window_resources.h"
#include "platform/winstub/window_socket_name.h"
#include "platform/winstub/window_table.h"

using winstub::LocalWindow;
using winstub::WindowClassTable;
using winstub::WindowProbe;
using winstub::WindowTable;

namespace {

// Part of each socket's file name, so two windows of the same class on the same thread get
// different files. Atomic because windows may be created on several threads at once.
std::atomic<std::uint64_t> g_window_serial{0};

// A live socket under the same name is not enough: a later process can have taken the name over.
// The inode and pid recorded when the window was found must both still match, or the handle counts
// as dead.
bool IsLiveRemote(const winstub::RemoteWindow& remote) {
  const WindowProbe probe = winstub::ProbeWindowSocket(remote.dir, remote.file_name);
  return probe.state == WindowProbe::State::kLive && probe.inode == remote.inode &&
         probe.pid == remote.pid;
}

// The program's module handle: any fixed non-null value serves, nothing dereferences it.
HINSTANCE ProgramModule() {
  return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x400000));
}

// The window whose data `index` names, or null with the last error set: GWLP_USERDATA is
// kept, GWL_STYLE only read, and only a window of this process can be read or changed.
std::shared_ptr<LocalWindow> DataWindow(HWND handle, int index, bool reading) {
  if (index != GWLP_USERDATA && !(reading && index == GWL_STYLE)) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  auto window = WindowTable::Get().FindLocal(handle);
  if (!window) {
    // The remote table is consulted only to choose the error: a known window of another process is
    // denied, any other handle is invalid.
    SetLastError(WindowTable::Get().FindRemote(handle) ? ERROR_ACCESS_DENIED
                                                       : ERROR_INVALID_WINDOW_HANDLE);
  }
  return window;
}

// Whether `parent` may hold a new window of `style`: none for a message-only or top-level
// window, a window of this thread for a child, which lands in `found`. The last error is set
// when not.
bool CheckParent(HWND parent, DWORD style, std::shared_ptr<LocalWindow>* found) {
  const bool child = (style & WS_CHILD) != 0;
  // Neither value is a real window, so `found` stays empty. CreateWindowExW takes the empty
  // pointer as the sign that the new window needs a socket of its own.
  if (parent == HWND_MESSAGE || parent == nullptr) {
    if (child) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    return true;
  }
  auto window = WindowTable::Get().FindLocal(parent);
  if (!window || window->message_only || !child) {
    // Without WS_CHILD a real parent is a wrong parameter, whether the handle is known or not.
    // With WS_CHILD, an unknown handle is an invalid window, while a message-only parent is again
    // a wrong parameter.
    SetLastError(window || !child ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // DestroyWindow relies on this rule: it ends the children from the parent's thread and would be
  // refused for a child of another thread.
  if (window->thread_id != ::gettid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *found = std::move(window);
  return true;
}

// The listening socket that lets other processes find and message a window that is not a
// child; false with the last error set.
bool ListenForOtherProcesses(LocalWindow* window, const std::string& class_name_utf8) {
  window->dir = base::EnsureRuntimeDirectory();
  if (window->dir.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const std::string& dir = window->dir;
  winstub::WindowSocketName name;
  name.message_only = window->message_only;
  name.encoded_class = winstub::WindowSocketName::EncodeClass(class_name_utf8);
  name.pid = ::getpid();
  name.thread_id = window->thread_id;
  name.serial = g_window_serial++;
  window->file_name = name.Format();
  window->listen_fd = winstub::ListenOnPath(dir, window->file_name);
  // ListenOnPath reports a taken name as EADDRINUSE, and errno has to be read before another call
  // can change it. The bind is tried again only once.
  if (!window->listen_fd.is_valid() && errno == EADDRINUSE) {
    // Left behind by an ended process that had our pid: nobody can be listening on it.
    ::unlink((dir + "/" + window->file_name).c_str());
    window->listen_fd = winstub::ListenOnPath(dir, window->file_name);
  }
  struct stat st;
  // The file has its final name only after ListenOnPath has succeeded, so the lstat comes second;
  // the || also keeps errno from the step that failed.
  if (!window->listen_fd.is_valid() ||
      ::lstat((dir + "/" + window->file_name).c_str(), &st) != 0) {
    SetLastError(errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_ACCESS_DENIED);
    return false;
  }
  // Identifies this very socket file, not just its name; DestroyWindow hands it to UnlinkIfSame
  // along with the path.
  window->inode = st.st_ino;
  return true;
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* window_class) {
  if (!window_class) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WindowClassTable::Get().Register(*window_class);
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE /*instance*/) {
  return WindowClassTable::Get().Unregister(class_name) ? TRUE : FALSE;
}

HWND CreateWindowExW(DWORD ex_style,
                     LPCWSTR class_name,
                     LPCWSTR window_name,
                     DWORD style,
                     int x,
                     int y,
                     int width,
                     int height,
                     HWND parent,
                     HMENU menu,
                     HINSTANCE instance,
                     LPVOID param) {
  std::shared_ptr<LocalWindow> parent_window;
  if (!CheckParent(parent, style, &parent_window))
    return nullptr;
  const auto window_class = WindowClassTable::Get().Find(class_name);
  if (!window_class) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  auto window = std::make_shared<LocalWindow>();
  window->atom = window_class->atom;
  window->proc = window_class->proc;
  window->message_only = parent == HWND_MESSAGE;
  // HWND_MESSAGE is not kept as a parent, so GetParent answers null for a message-only window as
  // it does for a top-level one.
  window->parent = parent_window ? parent : nullptr;
  window->style = style;
  window->thread_id = ::gettid();
  // Paint requests for the window go through this to the queue of the thread that created it.
  window->posted = winstub::ThreadMessageQueue::Current().posted();
  // A child gets no socket, and so has no file by which FindWindowExW could find it.
  if (!parent_window && !ListenForOtherProcesses(window.get(), window_class->name_utf8))
    return nullptr;
  if (!window->message_only)
    window->surface.Resize(width, height);
  WindowClassTable::Get().CountWindow(window->atom, +1);
  // The window must be in the table before its procedure first runs, because the procedure may
  // already pass the handle to calls that look it up, such as SetWindowLongPtrW during
  // WM_NCCREATE.
  const HWND handle = WindowTable::Get().AddLocal(window);
  if (!parent_window &&
      !winstub::ThreadMessageQueue::Current().Watch(handle, window->listen_fd.get())) {
    winstub::ReleaseWindowResources(window);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }

  // Lives on this stack frame, so the procedure may use the pointer only while it handles the two
  // creation messages. The class name is passed on as the caller gave it and may be an atom
  // instead of text.
  CREATESTRUCTW create{};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = static_cast<LONG>(style);
  create.lpszName = window_name;
  create.lpszClass = class_name;
  create.dwExStyle = ex_style;
  const LPARAM create_param = reinterpret_cast<LPARAM>(&create);
  // WM_CREATE is sent only if WM_NCCREATE answered non-zero. The two signal refusal differently: 0
  // from the first, -1 from the second, so a WM_CREATE answer of 0 lets creation go on.
  if (!window->proc(handle, WM_NCCREATE, 0, create_param) ||
      window->proc(handle, WM_CREATE, 0, create_param) == -1) {
    winstub::ThreadMessageQueue::Current().Unwatch(handle);
    winstub::ReleaseWindowResources(window);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if ((style & WS_VISIBLE) && window->surface.Invalidate(nullptr, /*erase=*/true))
    window->posted->RequestPaint(handle);
  return handle;
}

// Ends a window and its children, on the thread that created them. For a parent P with one child C
// the order is WM_DESTROY to P, WM_DESTROY and WM_NCDESTROY to C, then WM_NCDESTROY to P. The
// shared pointer held here keeps the window object alive through all these calls.
BOOL DestroyWindow(HWND handle) {
  const auto window = WindowTable::Get().FindLocal(handle);
  if (!window) {
    SetLastError(WindowTable::Get().FindRemote(handle) ? ERROR_ACCESS_DENIED
                                                       : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->thread_id != ::gettid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Works on the calling thread's queue, which is why the thread check has to come first.
  winstub::ThreadMessageQueue::Current().Unwatch(handle);
  // Not findable any more before the procedure hears of its end, as on Windows.
  winstub::UnlinkIfSame(window->dir, window->file_name, window->inode);
  window->proc(handle, WM_DESTROY, 0, 0);
  // Children live on their parent's thread, so this thread may end them.
  for (HWND child : WindowTable::Get().ChildrenOf(handle))
    DestroyWindow(child);
  // The last message to the window. Its resources are released only afterwards, so the procedure
  // can still read its user data here, for instance to free an object it stored there.
  window->proc(handle, WM_NCDESTROY, 0, 0);
  winstub::ReleaseWindowResources(window);
  return TRUE;
}

// Answers for messages a procedure does not handle. The 0 it gives for WM_CREATE is not -1, so a
// procedure that passes on both creation messages gets its window.
LRESULT DefWindowProcW(HWND handle, UINT message, WPARAM /*wparam*/, LPARAM /*lparam*/) {
  if (message == WM_PAINT) {
    // Nothing to draw, but the window must stop asking to be painted.
    if (const auto window = WindowTable::Get().FindLocal(handle))
      window->surface.Validate(nullptr);
    return 0;
  }
  // WM_NCCREATE must answer TRUE for creation to go on; nothing else needs an answer here.
  return message == WM_NCCREATE ? TRUE : 0;
}

BOOL IsWindow(HWND handle) {
  if (!handle || handle == HWND_MESSAGE)
    return FALSE;
  if (WindowTable::Get().FindLocal(handle))
    return TRUE;
  const auto remote = WindowTable::Get().FindRemote(handle);
  // A remote handle can outlive its window, so the socket is probed on each call.
  return remote && IsLiveRemote(*remote) ? TRUE : FALSE;
}

HWND GetParent(HWND handle) {
  const auto window = WindowTable::Get().FindLocal(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return window->parent;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  const auto window = WindowTable::Get().FindLocal(handle);
  if (!window || !rect) {
    // When both arguments are bad, the handle is the one reported.
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = window->surface.ClientRect();
  return TRUE;
}

// Only the size counts; the position is ignored. The surface is resized only when the size
// differs, so moving a 200 by 100 window with the same 200 by 100 leaves it as it is, though
// `repaint` can still ask for painting.
BOOL MoveWindow(HWND handle, int /*x*/, int /*y*/, int width, int height, BOOL repaint) {
  const auto window = winstub::FindShowingWindow(handle);
  if (!window)
    return FALSE;
  const RECT client = window->surface.ClientRect();
  if (client.right != width || client.bottom != height)
    window->surface.Resize(width, height);
  if (repaint && window->surface.Invalidate(nullptr, /*erase=*/true))
    window->posted->RequestPaint(handle);
  return TRUE;
}

HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name) {
  // Cleared first, so null with ERROR_SUCCESS means that nothing matched, while a missing runtime
  // folder gives null with ERROR_ACCESS_DENIED.
  SetLastError(ERROR_SUCCESS);
  // Titles are not kept when a window is created, so a search by a non-empty title matches
  // nothing, and neither does a search among the children of a real window.
  if ((parent != HWND_MESSAGE && parent != nullptr) || (window_name && window_name[0] != 0)) {
    return nullptr;
  }
  std::optional<std::string> encoded_class;
  if (class_name) {
    if (WindowClassTable::IsAtom(class_name)) {
      // An atom only names a class of this process.
      const auto local_class = WindowClassTable::Get().Find(class_name);
      if (!local_class)
        return nullptr;
      encoded_class = winstub::WindowSocketName::EncodeClass(local_class->name_utf8);
    } else {
      // The same encoding as in ListenForOtherProcesses, so the result can be compared with the
      // class part of a file name. With a null class name the filter stays unset.
      encoded_class = winstub::WindowSocketName::EncodeClass(winstub::Utf16ToUtf8(class_name));
    }
  }
  const std::string dir = base::EnsureRuntimeDirectory();
  if (dir.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::string after;
  if (child_after) {
    if (const auto local = WindowTable::Get().FindLocal(child_after)) {
      after = local->file_name;
    } else if (const auto remote = WindowTable::Get().FindRemote(child_after)) {
      after = remote->file_name;
    }
  }
  for (const std::string& file_name :
       winstub::ListWindowSockets(dir, parent == HWND_MESSAGE, encoded_class)) {
    // Continues after `child_after` by comparing file names, so passing each result back in moves
    // the search on. This depends on the list being in ascending name order.
    if (!after.empty() && file_name <= after)
      continue;
    // A window of this process is answered from the table without a probe, and with the handle
    // CreateWindowExW gave. The folder is compared too, since the file name alone does not say
    // which folder it is in.
    if (const auto local = WindowTable::Get().FindLocalByFile(file_name);
        local && local->dir == dir) {
      return local->handle;
    }
    const WindowProbe probe = winstub::ProbeWindowSocket(dir, file_name);
    if (probe.state != WindowProbe::State::kLive)
      continue;
    winstub::RemoteWindow remote;
    remote.dir = dir;
    remote.file_name = file_name;
    remote.inode = probe.inode;
    remote.pid = probe.pid;
    const auto name = winstub::WindowSocketName::Parse(file_name);
    // The thread id is read out of the file name, where the owner put it when creating the socket;
    // 0 stands for a name that does not parse.
    remote.thread_id = name ? name->thread_id : 0;
    return WindowTable::Get().AddRemote(std::move(remote));
  }
  return nullptr;
}

// Returns the thread id and, if asked, stores the process id. On failure it returns 0 and leaves
// `*process_id` untouched.
DWORD GetWindowThreadProcessId(HWND handle, LPDWORD process_id) {
  if (const auto local = WindowTable::Get().FindLocal(handle)) {
    if (process_id)
      *process_id = static_cast<DWORD>(::getpid());
    return static_cast<DWORD>(local->thread_id);
  }
  const auto remote = WindowTable::Get().FindRemote(handle);
  if (!remote || !IsLiveRemote(*remote)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (process_id)
    *process_id = static_cast<DWORD>(remote->pid);
  return static_cast<DWORD>(remote->thread_id);
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  const auto window = DataWindow(handle, index, /*reading=*/true);
  if (!window)
    return 0;
  return index == GWL_STYLE ? static_cast<LONG_PTR>(window->style) : window->user_data.load();
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  const auto window = DataWindow(handle, index, /*reading=*/false);
  if (!window)
    return 0;
  // A previous value of 0 with error 0 tells success apart from failure, as on Windows.
  SetLastError(ERROR_SUCCESS);
  // The swap is one atomic step, so the value returned is exactly the one replaced, even if
  // another thread sets it at the same time.
  return window->user_data.exchange(value);
}

BOOL AllowSetForegroundWindow(DWORD /*process_id*/) {
  return TRUE;
}

// Only null, meaning the program itself, is answered; a name fails even if that module is loaded.
HMODULE GetModuleHandleW(LPCWSTR module_name) {
  if (module_name) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return ProgramModule();
}
