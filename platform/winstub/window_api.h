#ifndef PLATFORM_WINSTUB_WINDOW_API_H_
#define PLATFORM_WINSTUB_WINDOW_API_H_

// Windows without a screen: window classes, message-only (and hidden top-level) windows that
// other processes of the same user find by class name, WM_COPYDATA between processes, and
// child windows inside a window of this process. A window that is not message-only has a
// client area of its size with pixels of its own, which it paints on WM_PAINT (paint_api.h).
//
// A window of this process listens on its own Unix-domain socket in the per-user runtime folder;
// its socket file name carries the class, so a lookup from any process is a folder scan plus a
// connect. Messages from other threads and processes wait on the creating thread's message
// queue until that thread dispatches them (see message_pump.h); the window procedure therefore
// always runs on the thread that created the window.

#include "platform/winstub/win_types.h"

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWL_USERDATA = -21;
inline constexpr int GWL_STYLE = -16;

inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define MAKEINTATOM(atom) \
  (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(atom))))

ATOM RegisterClassExW(const WNDCLASSEXW* window_class);
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);

// Parent HWND_MESSAGE makes a message-only window; no parent a hidden top-level window; a
// window of this process, with WS_CHILD in `style`, a child window of it. A child is made on
// its parent's thread (ERROR_ACCESS_DENIED otherwise), is seen by no other process and has no
// socket; WS_CHILD without such a parent, or a parent without WS_CHILD, is not carried
// (ERROR_INVALID_PARAMETER). A window that is not message-only gets a black client area of
// `width` x `height` pixels (none when a side is not positive); with WS_VISIBLE it starts
// invalid, so its first WM_PAINT comes without asking.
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
                     LPVOID param);
// Only the creating thread may destroy a window. Its socket goes with it, so the class is free
// for a new window at once. Its children go with it: the window hears WM_DESTROY, then its
// children are destroyed, then it hears WM_NCDESTROY.
BOOL DestroyWindow(HWND window);
// WM_NCCREATE answers TRUE; WM_PAINT validates the window (its update area is dropped).
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL IsWindow(HWND window);
// A child window's parent; null, with ERROR_SUCCESS, for the other windows of this process.
HWND GetParent(HWND window);
// (0, 0, width, height) of the client area of a window of this process.
BOOL GetClientRect(HWND window, RECT* rect);
// Gives a window of this process, not message-only, a client area of the new size (new black
// pixels when the size changes) and, with `repaint`, invalidates all of it. There is no screen:
// where a window lies in its parent changes nothing of what it shows.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// Parent HWND_MESSAGE searches message-only windows, a null parent top-level ones, of this
// user in every process. Windows are found by class; a window name other than null or empty
// never matches (titles stay inside their process). Stale sockets of ended processes are
// removed on the way.
HWND FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name);

// The owning process id comes from the kernel (the peer credentials of the window's socket).
DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id);

// GWLP_USERDATA; the getter also GWL_STYLE, the style the window was made with. A window of
// another process has no readable data here: the getter answers 0 with ERROR_ACCESS_DENIED
// and the setter fails.
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// Sends to the creating thread of a window of this or another process and waits up to
// `timeout_ms` for its answer. Between threads or processes only WM_COPYDATA is carried (its
// bytes are copied); on the window's own thread every message goes straight to the window
// procedure. Returns non-zero on success; 0 with ERROR_TIMEOUT when no answer came in time.
// SMTO_ABORTIFHUNG has no extra effect: a window whose thread does not pump is waited for
// until the time-out.
LRESULT SendMessageTimeoutW(HWND window,
                            UINT message,
                            WPARAM wparam,
                            LPARAM lparam,
                            UINT flags,
                            UINT timeout_ms,
                            PDWORD_PTR result);

// Queues a message for a window of this process (from any thread); the window's thread runs it
// when it next dispatches (message_pump.h), after sent messages and before timers, in the
// order posted. FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that is not one of this
// process (ERROR_NOT_SUPPORTED for one of another process), ERROR_MESSAGE_SYNC_ONLY for
// WM_COPYDATA, ERROR_NOT_ENOUGH_QUOTA when the thread's queue is full. A message for a window
// destroyed before it ran is dropped.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Window timers, on the window's own thread only (ERROR_ACCESS_DENIED otherwise): WM_TIMER
// with the id as wParam every `elapse_ms`, clamped to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM;
// periods that pass while the thread is busy make one WM_TIMER. Setting an id again replaces
// its timer. A timer procedure and thread timers (no window) are not supported
// (ERROR_INVALID_PARAMETER, ERROR_INVALID_WINDOW_HANDLE). Returns the id (1 for id 0).
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse_ms, TIMERPROC timer_proc);
// FALSE when the window has no such timer.
BOOL KillTimer(HWND window, UINT_PTR id);

// There is no foreground here: always succeeds.
BOOL AllowSetForegroundWindow(DWORD process_id);

// Null names the program's own module; other modules are not known (ERROR_MOD_NOT_FOUND).
HMODULE GetModuleHandleW(LPCWSTR module_name);

inline constexpr auto& RegisterClassEx = RegisterClassExW;
inline constexpr auto& UnregisterClass = UnregisterClassW;
inline constexpr auto& CreateWindowEx = CreateWindowExW;
inline constexpr auto& DefWindowProc = DefWindowProcW;
inline constexpr auto& FindWindowEx = FindWindowExW;
inline constexpr auto& GetWindowLongPtr = GetWindowLongPtrW;
inline constexpr auto& SetWindowLongPtr = SetWindowLongPtrW;
inline constexpr auto& SendMessageTimeout = SendMessageTimeoutW;
inline constexpr auto& PostMessage = PostMessageW;
inline constexpr auto& GetModuleHandle = GetModuleHandleW;
using WNDCLASSEX = WNDCLASSEXW;
using CREATESTRUCT = CREATESTRUCTW;

#endif  // PLATFORM_WINSTUB_WINDOW_API_H_
