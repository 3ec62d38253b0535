/*
 * Exercises the byte queue first on its own, through its offsets and contents, and then over real
 * Unix socket pairs. Log lines pass through a process-wide sink into one list guarded by a mutex;
 * tests that check them call StartRecordingLog() first, which forgets what earlier tests left. The
 * queue fixture starts with a consumed prefix, so that compaction makes a visible difference. The
 * socket fixture owns both ends of a pair and closes them after each test.
 */
#include "engine/transport/util/data_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/log/log.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

// ---- Log lines seen by the process-wide sink ----

struct LoggedLine {
  int level;
  std::string file;
  std::string format;
};

std::mutex g_lines_mutex;
std::vector<LoggedLine> g_lines;  // guarded by g_lines_mutex

// Stores the unexpanded format rather than the formatted text, so checks need not know the
// arguments. The texts are copied into strings, and a null pointer becomes an empty one.
void RecordLine(int level, const char* file, int /*line*/, const char* format,
                const char* /*formatted*/) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines.push_back({level, file != nullptr ? file : "", format != nullptr ? format : ""});
}

// The sink can be set once per process; later calls only forget what was recorded.
void StartRecordingLog() {
  // The initializer of a local static runs once per process, so repeated calls do not register the
  // sink again.
  static const bool installed = [] {
    LogSetCallback(RecordLine, "", kPlayerTypeDefault);
    return true;
  }();
  (void)installed;
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  g_lines.clear();
}

// Level, format and file must match within one line, so the same text logged from another source
// file does not count. The file is compared as a bare name without directories.
bool Logged(LogLevel level, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  for (const LoggedLine& line : g_lines) {
    if (line.level == level && line.format == text && line.file == "data_buffer.cc") return true;
  }
  return false;
}

// The values repeat only every 251 bytes, so lost or shifted bytes show up in a comparison. Seed 1
// starts 7, 138, 18; seed 2 starts at 14, which tells appended bytes from the earlier ones.
std::string Pattern(size_t size, uint32_t seed = 1) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) % 251);
  return bytes;
}

// The length is passed explicitly because the pattern can contain zero bytes.
std::string Pending(const DataBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.pending());
}

// ---- Capacity and the byte-queue rules ----

TEST(DataBufferTest, CapacityIsSizeRoundedDownTo64Plus64) {
  struct Case {
    int size;
    uint32_t capacity;
  };
  // An exact multiple still gains a full granule: 64 gives 64 + 64 = 128, and so does 127, which
  // rounds down to 64 first. Negative sizes count as 0 and give 64.
  const Case kCases[] = {{64, 128},           {100, 128},          {0, 64},
                         {63, 64},            {127, 128},          {65536, 65600},
                         {1048576, 1048640},  {-1, 64},            {-1000, 64}};
  for (const Case& c : kCases) {
    DataBuffer buffer(c.size);
    EXPECT_EQ(buffer.capacity(), c.capacity) << "size " << c.size;
    EXPECT_EQ(buffer.pending(), 0u);
    EXPECT_EQ(buffer.room(), c.capacity);
  }
}

// A buffer of capacity 128 holding 90 bytes of which the first 10 are consumed: 80 pending,
// a free tail of 38, a room of 48.
class DataBufferQueueTest : public testing::Test {
 protected:
  DataBufferQueueTest() : buffer_(100), contents_(Pattern(90)) {}
  void SetUp() override {
    ASSERT_EQ(buffer_.Append(contents_.data(), 90), 90u);
    buffer_.Consume(10);
    ASSERT_EQ(buffer_.free_tail(), 38u);
    ASSERT_EQ(buffer_.room(), 48u);
  }

  // Compares from the start of the storage, consumed bytes included, so a compaction that should
  // not have happened is noticed too.
  void ExpectUnchanged() {
    EXPECT_EQ(buffer_.read_offset(), 10u);
    EXPECT_EQ(buffer_.write_offset(), 90u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_.storage()), 90), contents_);
  }

  DataBuffer buffer_;
  std::string contents_;
};

TEST_F(DataBufferQueueTest, AppendUsesTheFreeTailWithoutMovingPendingBytes) {
  std::string more = Pattern(38, 2);
  // 38 is exactly the free tail, the largest append that needs no compaction: 90 + 38 = 128.
  EXPECT_EQ(buffer_.Append(more.data(), 38), 38u);
  EXPECT_EQ(buffer_.read_offset(), 10u);
  EXPECT_EQ(buffer_.write_offset(), 128u);
  EXPECT_EQ(Pending(buffer_), contents_.substr(10) + more);
}

TEST_F(DataBufferQueueTest, AppendOfExactlyTheRoomCompactsFirst) {
  std::string more = Pattern(48, 3);
  // 48 exceeds the free tail of 38, so the 80 pending bytes move to the front first, and 80 + 48
  // fills the capacity of 128.
  EXPECT_EQ(buffer_.Append(more.data(), 48), 48u);
  EXPECT_EQ(buffer_.read_offset(), 0u);
  EXPECT_EQ(buffer_.write_offset(), 128u);
  EXPECT_EQ(Pending(buffer_), contents_.substr(10) + more);
  EXPECT_EQ(buffer_.room(), 0u);
}

TEST_F(DataBufferQueueTest, AppendBeyondTheRoomIsRefusedAndChangesNothing) {
  std::string more = Pattern(49, 4);
  EXPECT_EQ(buffer_.Append(more.data(), 49), 0u);
  ExpectUnchanged();
  // Added to the write offset of 90, this count would wrap to 89 in 32 bits. Append compares it
  // with the room instead, so it is refused.
  EXPECT_EQ(buffer_.Append(more.data(), 0xFFFFFFFFu), 0u);
  ExpectUnchanged();
}

TEST_F(DataBufferQueueTest, AppendOfNothingIsFineEvenFromNull) {
  // The result is 0 for an empty append and for a refused one alike, so the return value alone
  // does not tell them apart.
  EXPECT_EQ(buffer_.Append(nullptr, 0), 0u);
  ExpectUnchanged();
  // Null bytes with a count cannot be copied: refused.
  EXPECT_EQ(buffer_.Append(nullptr, 5), 0u);
  ExpectUnchanged();
  DataBuffer full(0);
  std::string fill = Pattern(64);
  ASSERT_EQ(full.Append(fill.data(), 64), 64u);
  EXPECT_EQ(full.Append(nullptr, 0), 0u);
  EXPECT_EQ(full.Append("x", 0), 0u);
  EXPECT_EQ(Pending(full), fill);
}

TEST_F(DataBufferQueueTest, ConsumeStopsAtTheWriteOffset) {
  buffer_.Consume(5);
  EXPECT_EQ(buffer_.read_offset(), 15u);
  // Only the 75 bytes still pending are consumed: 15 + 75 = 90. The offsets stay there instead of
  // returning to 0, so the free tail does not grow.
  buffer_.Consume(1000);
  EXPECT_EQ(buffer_.read_offset(), 90u);
  EXPECT_EQ(buffer_.pending(), 0u);
  buffer_.Consume(1);
  EXPECT_EQ(buffer_.read_offset(), 90u);
}

TEST_F(DataBufferQueueTest, EraseDropsLeadingBytesAndMovesTheRestToTheFront) {
  struct Case {
    uint32_t count;
    uint32_t dropped;
    uint32_t left;
  };
  const Case kCases[] = {{0, 0, 80}, {1, 1, 79}, {79, 79, 1}, {80, 80, 0}, {500, 80, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    DataBuffer buffer(100);
    ASSERT_EQ(buffer.Append(contents_.data(), 90), 90u);
    buffer.Consume(10);
    EXPECT_EQ(buffer.Erase(c.count), c.dropped);
    EXPECT_EQ(buffer.pending(), c.left);
    // Ten bytes were consumed before the erase, so the remainder starts at 10 + dropped; with 79
    // dropped, only the byte at index 89 is left.
    EXPECT_EQ(Pending(buffer), contents_.substr(10 + c.dropped));
    if (c.count == 0) {
      EXPECT_EQ(buffer.read_offset(), 10u);  // nothing moved
    } else {
      EXPECT_EQ(buffer.read_offset(), 0u);
      EXPECT_EQ(buffer.write_offset(), c.left);
    }
  }
}

TEST_F(DataBufferQueueTest, TailWritesAreCommittedWithinCapacity) {
  std::memcpy(buffer_.tail(), "xyz", 3);
  buffer_.CommitTail(3);
  EXPECT_EQ(Pending(buffer_), contents_.substr(10) + "xyz");
  // The write offset is 93 by now, so just the 35 bytes of free tail are committed.
  buffer_.CommitTail(1000);
  EXPECT_EQ(buffer_.write_offset(), buffer_.capacity());
  EXPECT_EQ(buffer_.free_tail(), 0u);

  buffer_.Clear();
  EXPECT_EQ(buffer_.pending(), 0u);
  EXPECT_EQ(buffer_.room(), 128u);
}

TEST(DataBufferTest, FreedBufferRefusesEverything) {
  StartRecordingLog();
  DataBuffer buffer(64);
  ASSERT_EQ(buffer.Append("abc", 3), 3u);
  buffer.Free();
  EXPECT_EQ(buffer.storage(), nullptr);
  EXPECT_EQ(buffer.pending(), 0u);
  EXPECT_EQ(buffer.room(), 0u);
  EXPECT_EQ(buffer.Append("abc", 3), 0u);
  // Descriptor 0 passes the check for negative handles, so this failure comes from the missing
  // storage.
  EXPECT_EQ(buffer.RecvFrom(0), -1);
  EXPECT_TRUE(Logged(kLogErr, "error fd or buffer null"));
  // With nothing pending the send loop is not entered, so the invalid descriptor is not touched.
  EXPECT_EQ(buffer.SendTo(-1), 0);  // nothing pending
  buffer.Free();                    // and a second Free is harmless
}

// ---- Moving bytes over real sockets ----

class DataBufferSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    StartRecordingLog();
    int fds[2];
    // Non-blocking matters for the idle case: RecvFrom asks for one byte even when nothing is
    // readable, and on a blocking socket that would wait.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    writer_ = fds[0];
    reader_ = fds[1];
  }
  void TearDown() override {
    CloseWriter();
    if (reader_ >= 0) close(reader_);
  }
  void CloseWriter() {
    if (writer_ >= 0) close(writer_);
    // Forgetting the handle keeps TearDown from closing it again after a test has closed the
    // writer early.
    writer_ = -1;
  }
  int Readable(int fd) {
    int readable = -1;
    EXPECT_EQ(ioctl(fd, FIONREAD, &readable), 0);
    return readable;
  }
  void WriteRaw(const std::string& bytes) {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int writer_ = -1;
  int reader_ = -1;
};

TEST_F(DataBufferSocketTest, RoundTrip) {
  DataBuffer out(65536);
  DataBuffer in(65536);
  std::string bytes = Pattern(5000);
  ASSERT_EQ(out.Append(bytes.data(), 5000), 5000u);
  EXPECT_EQ(out.SendTo(writer_), 5000);
  EXPECT_EQ(out.pending(), 0u);
  EXPECT_EQ(out.SendTo(writer_), 0);  // nothing pending
  // One call takes all that is readable.
  EXPECT_EQ(in.RecvFrom(reader_), 5000);
  EXPECT_EQ(Pending(in), bytes);
}

TEST_F(DataBufferSocketTest, FullSendWindowKeepsTheRestPending) {
  int small = 4096;
  // The kernel may adjust this size, so the test checks only that some but not all bytes went.
  ASSERT_EQ(setsockopt(writer_, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
  DataBuffer out(1048576);
  std::string bytes = Pattern(600000);
  ASSERT_EQ(out.Append(bytes.data(), 600000), 600000u);

  int sent = out.SendTo(writer_);
  ASSERT_GT(sent, 0);
  ASSERT_LT(sent, 600000);
  EXPECT_EQ(out.read_offset(), static_cast<uint32_t>(sent));
  EXPECT_EQ(out.write_offset(), 600000u);
  // The window is still full: nothing more goes, nothing is lost.
  EXPECT_EQ(out.SendTo(writer_), 0);
  EXPECT_EQ(out.pending(), 600000u - sent);

  DataBuffer in(1048576);
  // Each receive frees window space for the next send. The round limit turns a stalled transfer
  // into a failed comparison instead of an endless loop.
  for (int round = 0; round < 100000 && in.pending() < 600000u; ++round) {
    ASSERT_GE(in.RecvFrom(reader_), 0);
    ASSERT_GE(out.SendTo(writer_), 0);
  }
  EXPECT_EQ(Pending(in), bytes);
  EXPECT_EQ(out.pending(), 0u);
}

TEST_F(DataBufferSocketTest, SendToMovesAtMostOneMebibytePerCall) {
  // Both ends become blocking, so that the per-call limit ends the send and not a full window. The
  // draining thread has to run meanwhile, or the send would wait forever.
  int flags = fcntl(writer_, F_GETFL);
  ASSERT_EQ(fcntl(writer_, F_SETFL, flags & ~O_NONBLOCK), 0);
  flags = fcntl(reader_, F_GETFL);
  ASSERT_EQ(fcntl(reader_, F_SETFL, flags & ~O_NONBLOCK), 0);
  std::string received;
  std::thread drain([this, &received] {
    char chunk[65536];
    ssize_t got;
    while ((got = read(reader_, chunk, sizeof(chunk))) > 0) received.append(chunk, got);
  });

  DataBuffer out(2 * 1048576);
  std::string bytes = Pattern(1572864);
  ASSERT_EQ(out.Append(bytes.data(), 1572864), 1572864u);
  EXPECT_EQ(out.SendTo(writer_), 1048576);
  EXPECT_EQ(out.pending(), 524288u);
  // End of stream ends the read loop of the thread; without it join() would not return. The join
  // also makes it correct to read the received bytes without a lock.
  shutdown(writer_, SHUT_WR);
  drain.join();
  EXPECT_EQ(received, bytes.substr(0, 1048576));
}

TEST_F(DataBufferSocketTest, RecvFromWithNothingReadableReturnsZero) {
  DataBuffer in(1024);
  EXPECT_EQ(in.RecvFrom(reader_), 0);
  EXPECT_EQ(in.pending(), 0u);
}

// Each read is bounded by what is readable, by the requested size less what is pending and by
// the free tail; with no space left it reads nothing and leaves the bytes in the socket.
TEST_F(DataBufferSocketTest, RecvFromIsBoundedByRequestedSizeAndFreeTail) {
  std::string bytes = Pattern(300);
  WriteRaw(bytes);
  DataBuffer in(100);  // capacity 128
  // 300 bytes are readable and 128 fit, but the requested size of 100 is the smallest bound.
  EXPECT_EQ(in.RecvFrom(reader_), 100);
  EXPECT_EQ(in.RecvFrom(reader_), 0);  // 100 pending: the requested size is reached
  EXPECT_EQ(Readable(reader_), 200);
  in.Consume(50);
  // With 50 pending the requested size would allow 50 more, but RecvFrom does not compact, so only
  // the 28 bytes behind offset 100 are usable.
  EXPECT_EQ(in.RecvFrom(reader_), 28);  // the free tail is the tighter bound now
  EXPECT_EQ(in.free_tail(), 0u);
  EXPECT_EQ(in.RecvFrom(reader_), 0);  // a full buffer is not a closed peer
  EXPECT_FALSE(Logged(kLogWrn, "read 0 bytes"));
  EXPECT_EQ(Readable(reader_), 172);
  EXPECT_EQ(Pending(in), bytes.substr(50, 78));

  // Erasing everything returns both offsets to 0, which makes the full 100 bytes available again.
  EXPECT_EQ(in.Erase(78), 78u);
  EXPECT_EQ(in.RecvFrom(reader_), 100);
  EXPECT_EQ(Pending(in), bytes.substr(128, 100));
}

TEST_F(DataBufferSocketTest, FullBufferReadsNothingEvenAfterPeerClosed) {
  WriteRaw("abc");
  CloseWriter();
  DataBuffer in(0);  // capacity 64
  std::string fill = Pattern(64);
  ASSERT_EQ(in.Append(fill.data(), 64), 64u);
  // The space check comes before recv, so a full buffer does not notice the close; the three bytes
  // stay readable.
  EXPECT_EQ(in.RecvFrom(reader_), 0);
  EXPECT_EQ(Readable(reader_), 3);
}

TEST_F(DataBufferSocketTest, PeerCloseIsMinusOneWithWarning) {
  WriteRaw("abc");
  CloseWriter();
  DataBuffer in(1024);
  EXPECT_EQ(in.RecvFrom(reader_), 3);
  EXPECT_FALSE(Logged(kLogWrn, "read 0 bytes"));
  // Bytes sent before the close arrive first. Only then does the one-byte probe read 0 and report
  // the closed peer, leaving the received bytes pending.
  EXPECT_EQ(in.RecvFrom(reader_), -1);
  EXPECT_TRUE(Logged(kLogWrn, "read 0 bytes"));
  EXPECT_EQ(Pending(in), "abc");
}

TEST_F(DataBufferSocketTest, BadHandlesFailWithTheirLogLines) {
  DataBuffer in(1024);
  EXPECT_EQ(in.RecvFrom(-1), -1);
  EXPECT_TRUE(Logged(kLogErr, "error fd or buffer null"));

  // A duplicate that is closed at once gives a non-negative number that refers to nothing open, so
  // it passes the handle check and fails in ioctl.
  int closed = dup(reader_);
  ASSERT_GE(closed, 0);
  close(closed);
  EXPECT_EQ(in.RecvFrom(closed), -1);
  EXPECT_TRUE(Logged(kLogErr, "ioctl error"));

  DataBuffer out(64);
  ASSERT_EQ(out.Append("abc", 3), 3u);
  EXPECT_EQ(out.SendTo(closed), -1);
  EXPECT_EQ(out.pending(), 3u);
}

// File descriptor 0 is an ordinary handle; only negative ones are invalid.
TEST(DataBufferStdinTest, DescriptorZeroIsAValidSocket) {
  StartRecordingLog();
  // With standard input closed, put something there first so that fd 0 can be swapped back.
  bool stdin_was_closed = fcntl(0, F_GETFD) < 0;
  if (stdin_was_closed) {
    // open returns the lowest free descriptor, which is 0 while standard input is closed.
    ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
  }
  int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  ASSERT_EQ(dup2(fds[1], 0), 0);

  ASSERT_EQ(write(fds[0], "hello", 5), 5);
  DataBuffer in(1024);
  int received = in.RecvFrom(0);

  // Standard input is restored before any expectation on the result, so a failure does not leave
  // the socket in its place.
  dup2(saved_stdin, 0);
  close(saved_stdin);
  if (stdin_was_closed) close(0);
  close(fds[0]);
  close(fds[1]);

  EXPECT_EQ(received, 5);
  EXPECT_EQ(Pending(in), "hello");
  EXPECT_FALSE(Logged(kLogErr, "error fd or buffer null"));
}

// Under the default SIGPIPE disposition a send to a closed peer would end the process.
TEST(DataBufferDeathTest, SendToClosedPeerFailsWithoutEndingTheProcess) {
  // The child exits with 0 only for -1 with EPIPE and all three bytes still pending, with 2 when
  // the setup fails and with 1 otherwise. It resets the disposition first because an inherited
  // ignore would hide a raised SIGPIPE.
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_DFL);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) std::_Exit(2);
        close(fds[1]);
        DataBuffer out(64);
        out.Append("abc", 3);
        int result = out.SendTo(fds[0]);
        std::_Exit(result == -1 && errno == EPIPE && out.pending() == 3 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostrel
