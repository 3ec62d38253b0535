/*
 * Tests the window functions across real process boundaries: helper processes own, look for or
 * message windows of one class while this process takes the other side. Each test gets its own
 * runtime folder and a freshly registered class, and RecordingProc leaves what it saw in g_seen
 * for the test to check. Helpers report by printed lines, and reading such a line is also the
 * synchronisation: a test waits for "ready" before it looks for the helper's window. Socket files
 * are counted as well, since a leftover file would be found by later lookups.
 */
#include "platform/winstub/window_api.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "base/test/hex_text.h"
#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/test_helper/helper_process.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/utf16.h"

namespace winstub {
namespace {

constexpr char16_t kClass[] = u"tovani_message_window";

// What the window procedure of this process's test windows saw.
struct Seen {
  void* create_param = nullptr;
  int copy_data_count = 0;
  std::string last_bytes;
  bool destroyed = false;
};
// Has no lock. The tests that read it create their window on the test thread, and the window
// procedure runs on the creating thread.
Seen g_seen;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      g_seen.create_param = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
      // A marker that a test reads back later, which shows that user data set during WM_NCCREATE,
      // before CreateWindowExW has returned, is kept.
      SetWindowLongPtrW(window, GWLP_USERDATA, 77);
      return TRUE;
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      ++g_seen.copy_data_count;
      g_seen.last_bytes.assign(static_cast<const char*>(cds->lpData), cds->cbData);
      // The byte count is the answer, so a sender can tell that the procedure really ran: "12345"
      // must give a result of 5.
      return static_cast<LRESULT>(cds->cbData);
    }
    case WM_DESTROY:
      g_seen.destroyed = true;
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The UTF-16 bytes the single-instance hand-over sends: the id, an appended NUL, the final NUL.
std::string HandOverBytes(const std::string& id) {
  // Twenty characters become 22 UTF-16 units with the two NULs, so 44 bytes. The result is built
  // from pointer and length, because a NUL-terminated copy would stop at the first zero byte.
  std::u16string text = Utf8ToUtf16(id);
  text.push_back(0);
  text.push_back(0);
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

class WindowApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    // Windows go before the class, because unregistering fails while a window of the class exists.
    // The result is ignored: a test may have destroyed a window whose handle is still listed.
    for (HWND window : windows_)
      DestroyWindow(window);
    UnregisterClassW(kClass, nullptr);
  }

  // Creates a message-only window on the calling thread and lists it for TearDown, which runs on
  // the test thread. `param` reaches RecordingProc through the CREATESTRUCTW of WM_NCCREATE.
  HWND Create(void* param = nullptr) {
    HWND window = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), param);
    if (window)
      windows_.push_back(window);
    return window;
  }

  static HWND Find(const char16_t* class_name = kClass) {
    return FindWindowExW(HWND_MESSAGE, nullptr, class_name, nullptr);
  }

  // Constructed before SetUp and destroyed after TearDown, so the folders outlast the windows
  // whose sockets lie in them.
  ScopedTestFolders folders_;
  std::vector<HWND> windows_;
};

TEST_F(WindowApiTest, AWindowOfAnotherProcessIsFoundAndReceivesTheCopiedBytes) {
  HelperProcess helper({"window", "tovani_message_window", "1"});
  ASSERT_EQ(helper.ReadLine(), "ready");

  // Class names compare without case, as on Windows.
  HWND remote = Find(u"TOVANI_Message_Window");
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(IsWindow(remote));
  EXPECT_EQ(Find(), remote) << "a window found twice keeps its handle";
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(remote, &pid), 0u);
  EXPECT_EQ(static_cast<pid_t>(pid), helper.pid());

  const std::string bytes = HandOverBytes("12345.0.987654321\\42");  // 20 characters
  ASSERT_EQ(bytes.size(), 44u);
  COPYDATASTRUCT cds{9, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
  DWORD_PTR result = 0;
  // The return value tells only whether the message was answered; the helper's own answer arrives
  // in `result`. The call blocks until then, so `cds` and `bytes` may live on this stack.
  ASSERT_NE(SendMessageTimeoutW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                SMTO_ABORTIFHUNG, 20000, &result),
            0);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(helper.ReadLine(), "copydata 9 " + base::HexText(bytes));

  // The user data of another process's window cannot be read or changed from here.
  EXPECT_EQ(GetWindowLongPtrW(remote, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DestroyWindow(remote), FALSE);
}

// Another process looking for windows while ours are being made never takes one of them for a
// socket left by an ended process, which it would remove.
TEST_F(WindowApiTest, AWindowBeingMadeIsNeverRemovedByAFinderInAnotherProcess) {
  HelperProcess finder({"find", "tovani_message_window"});
  ASSERT_EQ(finder.ReadLine(), "ready");
  // Many rounds, because the dangerous moment is short: a socket that is bound but not yet
  // listening refuses connections, just like one whose process has ended. If the finder removed
  // such a file, the lookup below would miss the window.
  for (int round = 0; round < 3000; ++round) {
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Find(), window) << "round " << round;
    ASSERT_TRUE(DestroyWindow(window));
  }
}

TEST_F(WindowApiTest, AnotherProcessFindsAndMessagesOurWindowThroughItsPump) {
  int param = 0;
  HWND window = Create(&param);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(g_seen.create_param, &param);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 77);

  // The third argument is the payload in hex: 61 62 63 is "abc".
  HelperProcess sender({"send", "tovani_message_window", "616263", "20000"});
  // Nothing runs the window procedure until this thread dispatches its queue.
  pollfd p{GetMessageQueueFd(), POLLIN, 0};
  // Loops because the queue's descriptor may become readable before the message itself can be
  // dispatched. A poll that times out or fails returns 0 or less and ends the test instead of
  // hanging it.
  while (g_seen.copy_data_count == 0) {
    ASSERT_GT(::poll(&p, 1, 10000), 0) << "no message arrived";
    DispatchPendingMessages();
  }
  EXPECT_EQ(g_seen.last_bytes, "abc");
  // Read only after pumping, since the sender waits for the answer first. The 3 matches the byte
  // count RecordingProc returns for "abc", and the last field is this process's id.
  EXPECT_EQ(sender.ReadLine(), "sent 1 3 0 " + std::to_string(::getpid()));
}

TEST_F(WindowApiTest, DestroyWindowFreesTheClassNameForANewWindow) {
  HelperProcess helper({"window", "tovani_message_window", "1"});
  ASSERT_EQ(helper.ReadLine(), "ready");
  HWND remote = Find();
  ASSERT_NE(remote, nullptr);
  // The helper has to do this itself, as no other process can destroy its window. Waiting for
  // "destroyed" keeps the checks below from running too early.
  helper.WriteLine("destroy");
  ASSERT_EQ(helper.ReadLine(), "destroyed");
  EXPECT_FALSE(IsWindow(remote));
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(folders_.CountWindowSockets(), 0);
}

TEST_F(WindowApiTest, AStaleSocketOfAKilledProcessDoesNotBlockANewWindow) {
  HelperProcess helper({"window", "tovani_message_window", "1"});
  ASSERT_EQ(helper.ReadLine(), "ready");
  HWND remote = Find();
  ASSERT_NE(remote, nullptr);
  helper.Kill();
  // Counted before any lookup, because a probe whose connection is refused deletes the file.
  EXPECT_EQ(folders_.CountWindowSockets(), 1) << "kill -9 leaves the socket file behind";

  EXPECT_FALSE(IsWindow(remote));
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(folders_.CountWindowSockets(), 0) << "the lookup removed the stale socket";

  HWND own = Create();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Find(), own);
}

TEST_F(WindowApiTest, ASendToAWindowWhoseThreadDoesNotPumpTimesOut) {
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    // Does not use Create(): that would list the window in windows_, and TearDown would then try
    // to destroy it from the wrong thread.
    window =
        CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    while (!stop)
      std::this_thread::yield();
    DestroyWindow(window);
  });
  while (!window)
    std::this_thread::yield();

  const std::string bytes = "x";
  COPYDATASTRUCT cds{0, 1, const_cast<char*>(bytes.data())};
  // A value no answer has set; it must still be 5 after the time-out, showing that `result` is
  // left alone on failure.
  DWORD_PTR result = 5;
  // From here to the join the checks are EXPECT, not ASSERT: an early return would destroy a
  // joinable std::thread, which terminates the program.
  EXPECT_EQ(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                SMTO_ABORTIFHUNG, 100, &result),
            0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 5u);
  // Only the creating thread may destroy it.
  EXPECT_EQ(DestroyWindow(window), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  stop = true;
  // Joining first guarantees that the owner has run DestroyWindow, and that it no longer uses the
  // atomics it captured by reference.
  owner.join();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowApiTest, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run the sender as another user";
  HelperProcess helper({"window", "tovani_message_window", "1"});
  ASSERT_EQ(helper.ReadLine(), "ready");
  // Open the folder and socket to everyone, so only the peer check stands in the way.
  std::string socket_path;
  for (const auto& entry : std::filesystem::directory_iterator(folders_.runtime())) {
    if (entry.path().extension() == ".wnd")
      socket_path = entry.path();
  }
  ASSERT_FALSE(socket_path.empty());
  // The parent is opened too, because reaching a path needs search permission on every folder
  // along it.
  const std::string parent = std::filesystem::path(folders_.runtime()).parent_path();
  ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folders_.runtime().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket_path.c_str(), 0777), 0);

  HelperProcess intruder({"raw-send-as", "65534", socket_path, "6576696c"});
  EXPECT_EQ(intruder.ReadLine(), "closed");

  // The window never saw the refused bytes: the next message it prints is ours (sent once the
  // folder is private again, as no end works in a folder open to others).
  ASSERT_EQ(::chmod(folders_.runtime().c_str(), 0700), 0);
  HWND remote = Find();
  ASSERT_NE(remote, nullptr);
  const std::string bytes = "ok";
  COPYDATASTRUCT cds{0, 2, const_cast<char*>(bytes.data())};
  DWORD_PTR result = 0;
  ASSERT_NE(SendMessageTimeoutW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 0, 20000,
                                &result),
            0);
  EXPECT_EQ(helper.ReadLine(), "copydata 0 " + base::HexText(bytes));
}

TEST_F(WindowApiTest, OnItsOwnThreadAMessageGoesStraightToTheProcedure) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  const std::string bytes = "12345";
  COPYDATASTRUCT cds{0, 5, const_cast<char*>(bytes.data())};
  DWORD_PTR result = 0;
  // A time-out of 0 is enough here: the procedure is called directly on this thread, so nothing is
  // waited for.
  ASSERT_NE(
      SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 0, 0, &result),
      0);
  EXPECT_EQ(result, 5u);
  EXPECT_EQ(g_seen.last_bytes, "12345");
}

TEST_F(WindowApiTest, ClassesAndWindowsKeepTheirWin32Rules) {
  WNDCLASSEXW again{};
  again.cbSize = sizeof(again);
  again.lpfnWndProc = RecordingProc;
  // Differs from the registered name only in case, so it must count as the same class.
  again.lpszClassName = u"TOVANI_MESSAGE_WINDOW";
  EXPECT_EQ(RegisterClassExW(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

  EXPECT_EQ(CreateWindowExW(0, u"no_such_class", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  HWND window = Create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(UnregisterClassW(kClass, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  // Zero is also a valid stored value, so only the last error shows that the index was rejected.
  EXPECT_EQ(GetWindowLongPtrW(window, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

  // A message-only window is not a top-level one, and titles never match across processes.
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, kClass, nullptr), nullptr);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, kClass, u"title"), nullptr);
  // The search starts after the given window, and that is the only one of its class, so nothing is
  // left to find.
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, window, kClass, nullptr), nullptr);

  // Emptied so that TearDown does not destroy the same handle again.
  windows_.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(g_seen.destroyed);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(DestroyWindow(window), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowApiTest, AThreadThatEndsTakesItsWindowsWithIt) {
  // The thread ends without calling DestroyWindow, so the cleanup has to come from the thread's
  // end. Create() appends to windows_ from that thread, which is sound because this one touches
  // the list only after the join.
  std::thread owner([&] { Create(); });
  owner.join();
  EXPECT_EQ(Find(), nullptr);
  EXPECT_EQ(folders_.CountWindowSockets(), 0);
  windows_.clear();
}

}  // namespace
}  // namespace winstub
