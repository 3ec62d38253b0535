#include "platform/winstub/thread_message_queue.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/copy_data_wire.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/test_helper/recording_window.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/unix_socket.h"
#include "platform/winstub/warning_log.h"
#include "platform/winstub/window_api.h"
#include "platform/winstub/window_table.h"

namespace winstub {
namespace {

// What the receiving window procedure saw, on this (the test's) thread.
struct Received {
  std::vector<UINT> messages;
  std::vector<std::string> copied;
  ULONG_PTR last_dw_data = 0;
};
Received g_received;

std::vector<std::string> g_warnings;  // the warning sink runs on the pumping thread
void CollectWarning(const std::string& text) {
  g_warnings.push_back(text);
}

LRESULT CALLBACK ReceivingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_CREATE && message != WM_DESTROY && message != WM_NCDESTROY)
    g_received.messages.push_back(message);
  if (message == WM_NCCREATE) {
    // The service's singleton takes its object from the creation record here.
    g_received.last_dw_data = reinterpret_cast<const CREATESTRUCTW*>(lparam)->dwExStyle;
    return TRUE;
  }
  if (message == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    g_received.copied.emplace_back(static_cast<const char*>(cds->lpData), cds->cbData);
    g_received.last_dw_data = cds->dwData;
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class WindowReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_received = Received();
    g_warnings.clear();
    SetWarningSink(&CollectWarning);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ReceivingProc;
    wc.lpszClassName = u"receiver_test_window";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    window_ = CreateWindowExW(0, u"receiver_test_window", u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    g_received = Received();
    const auto local = WindowTable::Get().FindLocal(window_);
    dir_ = local->dir;
    file_ = local->file_name;
  }
  void TearDown() override {
    DestroyWindow(window_);
    UnregisterClassW(u"receiver_test_window", nullptr);
    SetWarningSink(nullptr);
  }

  // A raw sender of this user: connects and writes `bytes` (none: it connects and hangs).
  ScopedFd Connect(const std::vector<std::uint8_t>& bytes = {}) {
    for (;;) {
      int error = 0;
      ScopedFd fd = ConnectToPath(dir_, file_, &error);
      if (fd.is_valid()) {
        if (!bytes.empty()) {
          EXPECT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                    static_cast<ssize_t>(bytes.size()));
        }
        return fd;
      }
      if (error != EAGAIN) {
        ADD_FAILURE() << "connect failed: " << error;
        return fd;
      }
      DispatchPendingMessages();  // a full backlog: let the receiver take some
    }
  }
  static std::vector<std::uint8_t> Request(UINT message, std::uint64_t dw_data,
                                           const std::string& data) {
    CopyDataRequest request;
    request.message = message;
    request.dw_data = dw_data;
    request.data.assign(data.begin(), data.end());
    return EncodeCopyDataRequest(request);
  }
  // 1: answered, 0: closed unanswered, -1: still open.
  static int Outcome(int fd) {
    std::uint8_t reply[kCopyDataReplySize];
    const ssize_t n = ::recv(fd, reply, sizeof(reply), MSG_DONTWAIT);
    if (n > 0)
      return 1;
    return n == 0 ? 0 : -1;
  }
  bool PumpUntilOutcome(int fd, int* outcome) {
    return RecordingWindow::PumpUntil([&] { return (*outcome = Outcome(fd)) != -1; });
  }

  HWND window_ = nullptr;
  std::string dir_;
  std::string file_;
  ScopedTestFolders folders_;
};

TEST_F(WindowReceiverTest, OnlyCopyDataComesFromAnotherProcess) {
  // A create message whose "record" would be the copied bytes, with a pointer-like dwData,
  // then one with dwData 0 (a singleton would take either as its object), then a hand-over.
  int outcome = -1;
  for (const auto& [message, dw_data] :
       std::vector<std::pair<UINT, std::uint64_t>>{{WM_NCCREATE, 0x4141414141414141ULL},
                                                   {WM_NCCREATE, 0},
                                                   {WM_DESTROY, 0},
                                                   {WM_USER + 1, 5}}) {
    ScopedFd sender = Connect(Request(message, dw_data, std::string(64, 'A')));
    ASSERT_TRUE(PumpUntilOutcome(sender.get(), &outcome));
    EXPECT_EQ(outcome, 0) << "message " << message << " must be closed unanswered";
  }
  EXPECT_TRUE(g_received.messages.empty());
  ASSERT_EQ(g_warnings.size(), 4u);
  EXPECT_NE(g_warnings[0].find("window message 129 from process " + std::to_string(::getpid()) +
                               " dropped"),
            std::string::npos)
      << g_warnings[0];
  for (const auto& warning : g_warnings)
    EXPECT_EQ(warning.find("AAAA"), std::string::npos) << "no bytes of the input: " << warning;

  ScopedFd hand_over = Connect(Request(WM_COPYDATA, 0, "id"));
  ASSERT_TRUE(PumpUntilOutcome(hand_over.get(), &outcome));
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(g_received.messages, std::vector<UINT>{WM_COPYDATA});
  EXPECT_EQ(g_received.copied, std::vector<std::string>{"id"});
}

TEST_F(WindowReceiverTest, ARealSenderGetsThroughWhileIdlePeersFloodTheWindow) {
  // 200 peers that connect and never write, as fast as the receiver takes them.
  std::vector<ScopedFd> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(Connect());
    DispatchPendingMessages();
  }
  // A real hand-over from another thread, through the platform call, while they hang on.
  std::atomic<LRESULT> sent{-1};
  std::thread sender([&] {
    const std::string id = "4321.7.5550123\\98765";
    COPYDATASTRUCT cds{0, static_cast<DWORD>(id.size()), const_cast<char*>(id.data())};
    DWORD_PTR answer = 0;
    sent = SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                               SMTO_ABORTIFHUNG, 20000, &answer);
  });
  ASSERT_TRUE(RecordingWindow::PumpUntil([&] { return !g_received.copied.empty(); }));
  sender.join();
  EXPECT_NE(sent.load(), 0);
  EXPECT_EQ(g_received.copied, std::vector<std::string>{"4321.7.5550123\\98765"});
  // The receiver kept at most 64 of them; the rest were closed, not left to pile up.
  int closed = 0;
  for (const ScopedFd& fd : idle)
    closed += Outcome(fd.get()) == 0;
  EXPECT_GE(closed, 200 - 64);
}

TEST_F(WindowReceiverTest, AnIdleSenderIsDroppedAfterItsDeadline) {
  ScopedFd idle = Connect();
  // Half a message, then silence.
  const auto request = Request(WM_COPYDATA, 0, "half");
  ASSERT_EQ(::send(idle.get(), request.data(), 10, MSG_NOSIGNAL), 10);
  const long long start = MonotonicMs();
  int outcome = -1;
  ASSERT_TRUE(PumpUntilOutcome(idle.get(), &outcome));
  EXPECT_EQ(outcome, 0);
  EXPECT_GE(MonotonicMs() - start, 1900);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("no whole message within 2000 ms"), std::string::npos);
  EXPECT_TRUE(g_received.messages.empty());
}

TEST_F(WindowReceiverTest, OversizedClaimsAreRefusedOnTheHeader) {
  // 64 senders each claiming 16 MiB: refused on their header, nothing allocated for them.
  std::vector<ScopedFd> claims;
  for (int i = 0; i < 64; ++i) {
    auto header = Request(WM_COPYDATA, 0, "");
    const std::uint32_t claimed = 16u << 20;
    std::memcpy(&header[24], &claimed, sizeof(claimed));
    claims.push_back(Connect(header));
  }
  int outcome = -1;
  for (const ScopedFd& fd : claims) {
    ASSERT_TRUE(PumpUntilOutcome(fd.get(), &outcome));
    EXPECT_EQ(outcome, 0);
  }
  // The largest message is carried whole; a sender is refused one byte above it.
  ScopedFd largest = Connect(Request(WM_COPYDATA, 0, std::string(kMaxCopyDataBytes, 'x')));
  ASSERT_TRUE(PumpUntilOutcome(largest.get(), &outcome));
  EXPECT_EQ(outcome, 1);
  ASSERT_EQ(g_received.copied.size(), 1u);
  EXPECT_EQ(g_received.copied[0].size(), kMaxCopyDataBytes);
  std::string too_big(kMaxCopyDataBytes + 1, 'x');
  COPYDATASTRUCT cds{0, static_cast<DWORD>(too_big.size()), too_big.data()};
  std::atomic<LRESULT> sent{-1};
  std::thread sender([&] {
    sent = SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), 0, 1000,
                               nullptr);
  });
  sender.join();
  EXPECT_EQ(sent.load(), 0);
}

}  // namespace
}  // namespace winstub
