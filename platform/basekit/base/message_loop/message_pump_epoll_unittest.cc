#include "base/message_loop/message_pump_epoll.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// A socket pair: each end is readable when the other wrote, and writable while its buffer has
// room, so both directions can be shown on one descriptor.
class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0); }
  ~SocketPair() {
    CloseEnd(0);
    CloseEnd(1);
  }
  int end(int i) const { return fds_[i]; }
  void CloseEnd(int i) {
    if (fds_[i] >= 0) close(fds_[i]);
    fds_[i] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Records what it was told and acts as the test says, then quits the run.
class RecordingWatcher : public MessageLoopForIO::Watcher {
 public:
  void OnFileCanReadWithoutBlocking(int fd) override {
    ++reads;
    char buffer[64];
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got > 0) received.append(buffer, static_cast<size_t>(got));
    if (got == 0) saw_end = true;
    if (stop_on_read) controller->StopWatchingFileDescriptor();
    if (quit_on_read) quit.Run();
  }
  void OnFileCanWriteWithoutBlocking(int) override {
    ++writes;
    if (delete_on_write) controller_owner.reset();
    if (quit_on_write) quit.Run();
  }

  int reads = 0;
  int writes = 0;
  std::string received;
  bool saw_end = false;
  bool stop_on_read = false;
  bool quit_on_read = false;
  bool quit_on_write = false;
  bool delete_on_write = false;
  MessageLoopForIO::FileDescriptorWatcher* controller = nullptr;
  std::unique_ptr<MessageLoopForIO::FileDescriptorWatcher> controller_owner;
  Closure quit;
};

TEST(MessagePumpEpollTest, ReadableEndIsReportedUntilDrained) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  watcher.controller = &controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ, &controller,
                                       &watcher));
  ASSERT_EQ(write(pair.end(1), "hello", 5), 5);
  RunLoop run_loop;
  watcher.quit = run_loop.QuitClosure();
  watcher.quit_on_read = true;
  run_loop.Run();
  EXPECT_EQ(watcher.received, "hello");
  EXPECT_EQ(watcher.writes, 0);

  // Nothing more to read: an idle run tells the watcher nothing.
  watcher.quit_on_read = false;
  loop.RunUntilIdle();
  EXPECT_EQ(watcher.reads, 1);

  // The peer's close reads as the end of the stream.
  pair.CloseEnd(1);
  RunLoop second;
  watcher.quit = second.QuitClosure();
  watcher.quit_on_read = true;
  second.Run();
  EXPECT_TRUE(watcher.saw_end);
}

TEST(MessagePumpEpollTest, OneShotWatchReportsOnceAndEnds) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), false, MessageLoopForIO::WATCH_WRITE,
                                       &controller, &watcher));
  RunLoop run_loop;
  watcher.quit = run_loop.QuitClosure();
  watcher.quit_on_write = true;
  run_loop.Run();
  EXPECT_EQ(watcher.writes, 1);
  EXPECT_FALSE(controller.is_watching());
  watcher.quit_on_write = false;
  loop.RunUntilIdle();
  EXPECT_EQ(watcher.writes, 1);
}

TEST(MessagePumpEpollTest, ReadAndWriteWatchesOfOneDescriptorAreTold) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher reader;
  RecordingWatcher writer;
  MessageLoopForIO::FileDescriptorWatcher read_controller;
  MessageLoopForIO::FileDescriptorWatcher write_controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ,
                                       &read_controller, &reader));
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), false, MessageLoopForIO::WATCH_WRITE,
                                       &write_controller, &writer));
  ASSERT_EQ(write(pair.end(1), "x", 1), 1);
  RunLoop run_loop;
  reader.quit = run_loop.QuitClosure();
  reader.quit_on_read = true;
  run_loop.Run();
  EXPECT_EQ(reader.received, "x");
  EXPECT_EQ(writer.writes, 1);
  // Stopping the write watch left the read watch in place.
  EXPECT_TRUE(read_controller.is_watching());
}

TEST(MessagePumpEpollTest, WatchStoppedOrDeletedInsideItsCallbackIsToldNoMore) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher stopper;
  MessageLoopForIO::FileDescriptorWatcher stop_controller;
  stopper.controller = &stop_controller;
  stopper.stop_on_read = true;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ,
                                       &stop_controller, &stopper));
  RecordingWatcher deleter;
  deleter.controller_owner = std::make_unique<MessageLoopForIO::FileDescriptorWatcher>();
  deleter.delete_on_write = true;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ_WRITE,
                                       deleter.controller_owner.get(), &deleter));
  ASSERT_EQ(write(pair.end(1), "ab", 2), 2);
  loop.RunUntilIdle();
  loop.RunUntilIdle();
  EXPECT_EQ(stopper.reads, 1);
  EXPECT_EQ(deleter.writes, 1);
  EXPECT_FALSE(stop_controller.is_watching());
}

TEST(MessagePumpEpollTest, ControllerMayOutliveItsLoop) {
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  {
    MessageLoopForIO loop;
    ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ,
                                         &controller, &watcher));
  }
  EXPECT_FALSE(controller.is_watching());
  EXPECT_FALSE(controller.StopWatchingFileDescriptor());
}

TEST(MessagePumpEpollTest, BadDescriptorIsRefused) {
  MessageLoopForIO loop;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  ScopedLogCapture capture;
  EXPECT_FALSE(
      loop.WatchFileDescriptor(fds[0], true, MessageLoopForIO::WATCH_READ, &controller, &watcher));
  EXPECT_FALSE(controller.is_watching());
  EXPECT_EQ(capture.Count("epoll_ctl failed for descriptor"), 1u);
}

TEST(MessagePumpEpollTest, DefaultUiLoopWatchesDescriptorsToo) {
  MessageLoopForUI loop;
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ, &controller,
                                       &watcher));
  ASSERT_EQ(write(pair.end(1), "ui", 2), 2);
  RunLoop run_loop;
  watcher.quit = run_loop.QuitClosure();
  watcher.quit_on_read = true;
  run_loop.Run();
  EXPECT_EQ(watcher.received, "ui");
}

}  // namespace
}  // namespace base
