/*
 * Checks posting from the sender's side and from the dispatching thread's side: order, the wake-up
 * descriptor, the size limit, refusals, and what becomes of messages when a window or its thread
 * goes. RecordingWindow logs the messages it receives, and DispatchPendingMessages runs the
 * waiting ones on the calling thread and returns how many it ran.
 */
#include <poll.h>

#include <atomic>
#include <thread>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/posted_message_queue.h"
#include "platform/winstub/test_helper/recording_window.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/window_api.h"

namespace winstub {
namespace {

constexpr UINT kWork = WM_USER + 1;

// The zero timeout makes poll answer at once, so this samples the descriptor's state without
// waiting for it to change.
bool QueueReadable() {
  pollfd p{GetMessageQueueFd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

class PostMessageTest : public ::testing::Test {
 protected:
  ScopedTestFolders folders_;
};

TEST_F(PostMessageTest, PostsFromAnotherThreadRunOnTheWindowsThreadInOrder) {
  RecordingWindow window;
  ASSERT_NE(window.handle(), nullptr);
  EXPECT_FALSE(QueueReadable());
  constexpr int kCount = 1000;
  std::thread poster([&] {
    for (int i = 0; i < kCount; ++i)
      ASSERT_TRUE(PostMessageW(window.handle(), kWork, static_cast<WPARAM>(i), -i));
  });
  // Joining first means that all the posts are done, so the counts below do not race with the
  // poster.
  poster.join();
  // Nothing runs until this thread dispatches; the host's poll sees them waiting.
  EXPECT_TRUE(window.seen().empty());
  EXPECT_EQ(CountQueuedMessagesForTesting(window.handle()), static_cast<std::size_t>(kCount));
  EXPECT_TRUE(QueueReadable());
  EXPECT_EQ(DispatchPendingMessages(), static_cast<std::size_t>(kCount));
  ASSERT_EQ(window.seen().size(), static_cast<std::size_t>(kCount));
  // The wparam counts up while the lparam counts down, so a lost, swapped or garbled message shows
  // at its index.
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(window.seen()[i], (RecordedMessage{window.handle(), kWork,
                                                 static_cast<WPARAM>(i), -i}));
  }
  EXPECT_EQ(CountQueuedMessagesForTesting(window.handle()), 0u);
  EXPECT_FALSE(QueueReadable()) << "an empty queue must not keep the host's loop awake";
}

TEST_F(PostMessageTest, AProcedureThatPostsAgainIsServedByTheNextDispatch) {
  RecordingWindow window;
  window.set_reaction([&](const RecordedMessage& m) {
    if (m.wparam < 5)
      PostMessageW(window.handle(), kWork, m.wparam + 1, 0);
  });
  ASSERT_TRUE(PostMessageW(window.handle(), kWork, 0, 0));
  // The first post carries 0 and the reactions post 1 to 5, so six dispatches serve one message
  // each. A dispatch that also served what was posted during it would return more than 1 in the
  // first round.
  for (std::size_t round = 1; round <= 6; ++round) {
    ASSERT_TRUE(QueueReadable()) << "round " << round;
    EXPECT_EQ(DispatchPendingMessages(), 1u);
    EXPECT_EQ(window.seen().size(), round);
  }
  EXPECT_FALSE(QueueReadable());
  EXPECT_EQ(DispatchPendingMessages(), 0u);
}

TEST_F(PostMessageTest, AFullQueueRefusesUntilItIsServed) {
  RecordingWindow window;
  for (std::size_t i = 0; i < PostedMessageQueue::kMaxMessages; ++i)
    ASSERT_TRUE(PostMessageW(window.handle(), kWork, i, 0));
  // The loop filled the queue exactly to its limit, so this is the first post too many.
  EXPECT_FALSE(PostMessageW(window.handle(), kWork, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  EXPECT_EQ(DispatchPendingMessages(), PostedMessageQueue::kMaxMessages);
  EXPECT_TRUE(PostMessageW(window.handle(), kWork, 0, 0));
}

TEST_F(PostMessageTest, RefusedPostsAndMessagesOfADestroyedWindow) {
  auto gone = std::make_unique<RecordingWindow>();
  const HWND gone_handle = gone->handle();
  ASSERT_TRUE(PostMessageW(gone_handle, kWork, 1, 0));
  // Destroys the window while its message still waits in this thread's queue.
  gone.reset();
  RecordingWindow window;
  ASSERT_TRUE(PostMessageW(window.handle(), kWork, 2, 0));
  EXPECT_EQ(DispatchPendingMessages(), 1u) << "the destroyed window's message goes with it";
  ASSERT_EQ(window.seen().size(), 1u);
  EXPECT_EQ(window.seen()[0].wparam, 2u);

  EXPECT_FALSE(PostMessageW(gone_handle, kWork, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessageW(nullptr, kWork, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // The structure is empty, so the refusal rests on the message number alone and not on the data.
  COPYDATASTRUCT cds{0, 0, nullptr};
  EXPECT_FALSE(PostMessageW(window.handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
}

TEST_F(PostMessageTest, AWindowOfAnEndedThreadTakesNoPosts) {
  // Declared outside the thread so that the window object outlives it; the handle is copied out
  // for the checks after the join.
  std::unique_ptr<RecordingWindow> window;
  HWND handle = nullptr;
  std::thread owner([&] {
    // The thread ends with its window alive and a message unserved.
    window = std::make_unique<RecordingWindow>();
    handle = window->handle();
    ASSERT_TRUE(PostMessageW(handle, kWork, 0, 0));
  });
  owner.join();
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(PostMessageW(handle, kWork, 0, 0));
  EXPECT_EQ(CountQueuedMessagesForTesting(handle), 0u);
}

}  // namespace
}  // namespace winstub
