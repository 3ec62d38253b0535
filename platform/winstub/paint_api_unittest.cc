// Child windows in a window of this process, and painting: what a new window, invalidation
// from any thread and the window procedure's answers make its thread's queue dispatch, the
// pixels a window's DCs draw into and read from, and a resize.
#include "platform/winstub/paint_api.h"

#include <poll.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/process_api.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/window_api.h"

namespace winstub {
namespace {

constexpr char16_t kClass[] = u"paint_test_window";

// What the windows' procedure saw, as "message window" lines; and how it answers WM_PAINT.
struct Seen {
  std::vector<std::string> messages;
  std::vector<RECT> painted;
  enum class OnPaint { kBeginEnd, kDefault, kNothing } on_paint = OnPaint::kBeginEnd;
};
Seen g_seen;
std::vector<HWND> g_named;  // a window's name in the lines is its index here

std::string NameOf(HWND window) {
  for (size_t i = 0; i < g_named.size(); ++i) {
    if (g_named[i] == window) return std::to_string(i);
  }
  return "?";
}

LRESULT CALLBACK PaintProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      g_seen.messages.push_back("paint " + NameOf(window));
      if (g_seen.on_paint == Seen::OnPaint::kBeginEnd) {
        PAINTSTRUCT paint;
        EXPECT_NE(BeginPaint(window, &paint), nullptr);
        g_seen.painted.push_back(paint.rcPaint);
        EXPECT_TRUE(EndPaint(window, &paint));
        return 0;
      }
      if (g_seen.on_paint == Seen::OnPaint::kNothing) return 0;
      break;
    }
    case WM_USER:
      g_seen.messages.push_back("user " + NameOf(window));
      return 0;
    case WM_DESTROY:
      g_seen.messages.push_back("destroy " + NameOf(window));
      return 0;
    case WM_NCDESTROY:
      g_seen.messages.push_back("ncdestroy " + NameOf(window));
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

DWORD ProcessGdiObjects() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

class PaintApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen();
    g_named.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PaintProc;
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    for (HWND window : g_named) DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassW(kClass, nullptr));
  }

  HWND Create(HWND parent, DWORD style, int width, int height) {
    HWND window = CreateWindowExW(0, kClass, nullptr, style, 10, 20, width, height, parent,
                                  nullptr, nullptr, nullptr);
    if (window) g_named.push_back(window);
    return window;
  }
  std::vector<std::string> Dispatch() {
    g_seen.messages.clear();
    DispatchPendingMessages();
    return g_seen.messages;
  }

  ScopedTestFolders folders_;
};

using Lines = std::vector<std::string>;

TEST_F(PaintApiTest, ChildWindowsLiveInTheirParentAndGoWithIt) {
  HWND page = Create(nullptr, 0, 700, 500);
  ASSERT_NE(page, nullptr);
  const int sockets = folders_.CountWindowSockets();
  constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  HWND child = Create(page, kStyle, 320, 240);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), page);
  EXPECT_EQ(GetParent(page), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)), kStyle);
  RECT client = {};
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client, (RECT{0, 0, 320, 240}));
  // Nothing of a child is seen outside the process.
  EXPECT_EQ(folders_.CountWindowSockets(), sockets);
  EXPECT_EQ(FindWindowExW(nullptr, page, kClass, nullptr), nullptr);

  const struct {
    const char* what;
    HWND parent;
    DWORD style;
    DWORD error;
  } refused[] = {
      {"a child without a parent", nullptr, WS_CHILD, ERROR_INVALID_PARAMETER},
      {"a parent without WS_CHILD", page, WS_VISIBLE, ERROR_INVALID_PARAMETER},
      {"a message-only parent", HWND_MESSAGE, WS_CHILD, ERROR_INVALID_PARAMETER},
      {"a parent that is no window", reinterpret_cast<HWND>(0x7770), WS_CHILD,
       ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Create(c.parent, c.style, 10, 10), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  std::thread other([&] {
    EXPECT_EQ(CreateWindowExW(0, kClass, nullptr, WS_CHILD, 0, 0, 1, 1, page, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  });
  other.join();

  HWND grandchild = Create(child, WS_CHILD, 10, 10);
  ASSERT_NE(grandchild, nullptr);
  Dispatch();
  g_seen.messages.clear();
  ASSERT_TRUE(DestroyWindow(page));
  EXPECT_EQ(g_seen.messages, (Lines{"destroy 0", "destroy 1", "destroy 2", "ncdestroy 2",
                                    "ncdestroy 1", "ncdestroy 0"}));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  g_named.clear();
}

TEST_F(PaintApiTest, InvalidationMakesOneWmPaintAfterThePostedMessages) {
  HWND page = Create(nullptr, 0, 700, 500);
  HWND visible = Create(page, WS_CHILD | WS_VISIBLE, 320, 240);
  HWND hidden = Create(page, WS_CHILD, 100, 100);
  ASSERT_TRUE(page && visible && hidden);
  // A visible window asks to be painted whole once made; the others wait to be asked.
  EXPECT_EQ(Dispatch(), (Lines{"paint 1"}));
  EXPECT_EQ(g_seen.painted.back(), (RECT{0, 0, 320, 240}));
  EXPECT_EQ(Dispatch(), Lines{});

  // Three invalidations, one WM_PAINT over what they cover, after what was posted before.
  const RECT a = {10, 10, 20, 20};
  const RECT b = {100, 50, 400, 60};  // partly outside: cut to the client area
  EXPECT_TRUE(InvalidateRect(visible, &a, FALSE));
  EXPECT_TRUE(PostMessageW(visible, WM_USER, 0, 0));
  EXPECT_TRUE(InvalidateRect(visible, &b, FALSE));
  EXPECT_TRUE(InvalidateRect(hidden, nullptr, TRUE));
  EXPECT_EQ(Dispatch(), (Lines{"user 1", "paint 1", "paint 2"}));
  EXPECT_EQ(g_seen.painted[1], (RECT{10, 10, 320, 60}));
  EXPECT_EQ(g_seen.painted[2], (RECT{0, 0, 100, 100}));
  const RECT outside = {400, 400, 500, 500};
  EXPECT_TRUE(InvalidateRect(visible, &outside, TRUE));
  EXPECT_EQ(Dispatch(), Lines{});

  // A procedure that does not validate is asked again on every dispatch; DefWindowProc
  // validates.
  g_seen.on_paint = Seen::OnPaint::kNothing;
  EXPECT_TRUE(InvalidateRect(visible, nullptr, FALSE));
  EXPECT_EQ(Dispatch(), (Lines{"paint 1"}));
  EXPECT_EQ(Dispatch(), (Lines{"paint 1"}));
  g_seen.on_paint = Seen::OnPaint::kDefault;
  EXPECT_EQ(Dispatch(), (Lines{"paint 1"}));
  EXPECT_EQ(Dispatch(), Lines{});

  // From another thread: the queue's descriptor wakes the window's thread.
  g_seen.on_paint = Seen::OnPaint::kBeginEnd;
  std::thread other([&] { EXPECT_TRUE(InvalidateRect(visible, nullptr, FALSE)); });
  other.join();
  pollfd queue = {GetMessageQueueFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&queue, 1, 10000), 1);
  EXPECT_EQ(Dispatch(), (Lines{"paint 1"}));

  // A window destroyed before its WM_PAINT gets none.
  EXPECT_TRUE(InvalidateRect(hidden, nullptr, FALSE));
  ASSERT_TRUE(DestroyWindow(hidden));
  EXPECT_EQ(Dispatch(), Lines{});
  g_named[2] = nullptr;

  HWND message_only = CreateWindowExW(0, kClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(message_only, nullptr);
  g_named.push_back(message_only);
  for (HWND window : {message_only, static_cast<HWND>(nullptr), hidden}) {
    EXPECT_FALSE(InvalidateRect(window, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    PAINTSTRUCT paint;
    EXPECT_EQ(BeginPaint(window, &paint), nullptr);
    if (window) {  // a null window is the screen's
      EXPECT_EQ(GetDC(window), nullptr);
    }
  }
}

TEST_F(PaintApiTest, AWindowsDcsDrawIntoItsPixelsAndBlitsReadThem) {
  HWND page = Create(nullptr, 0, 700, 500);
  HWND child = Create(page, WS_CHILD | WS_VISIBLE, 8, 4);
  ASSERT_TRUE(page && child);
  const DWORD objects = ProcessGdiObjects();

  // A copy of the window into a memory DC of our own, as a container reads its screen.
  auto read_back = [&](int width, int height) {
    HDC window_dc = GetDC(child);
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ stock = SelectObject(memory, bitmap);
    EXPECT_TRUE(StretchBlt(memory, 0, 0, width, height, window_dc, 0, 0, width, height,
                           SRCCOPY));
    const auto* p = static_cast<const uint8_t*>(bits);
    const int row_bytes = (width * 3 + 3) & ~3;
    const auto* last = p + (height - 1) * row_bytes + (width - 1) * 3;
    // "r,g,b" of the first and the last pixel.
    const std::string pixels =
        std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]) + " " +
        std::to_string(last[2]) + "," + std::to_string(last[1]) + "," + std::to_string(last[0]);
    SelectObject(memory, stock);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(child, window_dc);
    return pixels;
  };
  EXPECT_EQ(read_back(8, 4), "0,0,0 0,0,0");  // a new window is black

  // What a WM_PAINT draws stays in the window: its DCs all reach the same pixels.
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(child, &paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(paint.rcPaint, (RECT{0, 0, 8, 4}));
  EXPECT_TRUE(paint.fErase);
  SetBkColor(dc, RGB(200, 100, 50));
  const RECT all = {0, 0, 8, 4};
  EXPECT_TRUE(ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr));
  EXPECT_EQ(ProcessGdiObjects(), objects + 1);
  EXPECT_TRUE(EndPaint(child, &paint));
  EXPECT_EQ(ProcessGdiObjects(), objects);
  EXPECT_EQ(read_back(8, 4), "200,100,50 200,100,50");
  // BeginPaint validated the window: no WM_PAINT is left.
  EXPECT_EQ(Dispatch(), Lines{});

  // A new size: new black pixels, and the whole window is painted again.
  ASSERT_TRUE(MoveWindow(child, 0, 0, 16, 6, TRUE));
  RECT client = {};
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client, (RECT{0, 0, 16, 6}));
  EXPECT_EQ(read_back(16, 6), "0,0,0 0,0,0");
  EXPECT_EQ(Dispatch(), (Lines{"paint 1"}));
  EXPECT_EQ(g_seen.painted.back(), (RECT{0, 0, 16, 6}));
  EXPECT_EQ(ProcessGdiObjects(), objects);
}

}  // namespace
}  // namespace winstub
