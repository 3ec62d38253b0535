// The private_sink program over real loopback connections: the private protocol with the tags
// of an ffmpeg-made clip (the joined payloads must decode), ffmpeg's own FLV over TCP, hostile
// framing, and the stall.
#include "testing/private_server/private_sink_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/private_server/flv_tag_walker.h"
#include "testing/private_server/sink_test_packets.h"

namespace sorvetil::private_server {
namespace {

using media_tools::MissingToolText;
using media_tools::ReadFileBytes;
using media_tools::RunCapture;
using media_tools::ToolInPath;
using test::Acceptance;
using test::Bytes;
using test::FlvData;
using test::StateRequest;

// Far longer than the two-second clip should need over loopback, so a slow machine does not fail
// the tests.
constexpr int kSummaryTimeoutMs = 20000;

// A connected loopback client.
class Client {
 public:
  // A constructor cannot return a result, so the outcome of connect is kept for the tests to
  // assert through connected().
  explicit Client(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    // Bounds each recv to 10 seconds, so a sink that does not answer or hang up fails a test
    // instead of blocking it.
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~Client() { Close(); }
  bool connected() const { return connected_; }
  bool Send(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
      // connection into an error return; the default SIGPIPE would end the whole test program.
      const ssize_t put = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return false;
      sent += static_cast<size_t>(put);
    }
    return true;
  }
  // Reads exactly `count` bytes, or what came before the peer closed (or 10 s passed).
  Bytes Receive(size_t count) {
    Bytes got(count);
    size_t have = 0;
    while (have < count) {
      const ssize_t n = recv(fd_, got.data() + have, count - have, 0);
      // A close by the peer, a reset and the timeout all stop the read alike; the caller sees them
      // as a result shorter than `count`.
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    got.resize(have);
    return got;
  }
  // Tests call this to tell the sink that the stream is over. The -1 keeps the destructor from
  // closing the number again, which by then could belong to another descriptor.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The clip is made once and shared by the whole suite, since encoding it is the slow part. Each
// test gets its own sink_, whose destructor ends the child even when an assertion leaves the test
// early.
class PrivateSinkProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/private_sink_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Has to be set before Clip() is used below, as the clip's path is built from it.
    dir_ = dir;
    ASSERT_TRUE(ToolInPath("ffmpeg")) << MissingToolText("ffmpeg");
    int status = -1;
    RunCapture("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
               "sine=frequency=440:sample_rate=44100 -t 2 -c:v libx264 -bf 0 -preset ultrafast "
               "-c:a aac -f flv -y " + Clip(), &status);
    ASSERT_EQ(status, 0);
  }
  static void TearDownTestSuite() { RunCapture("rm -rf " + dir_); }

  static std::string Clip() { return dir_ + "/clip.flv"; }
  static std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // The clip as the private publisher sends it: the file header with the first three tags
  // (metadata and both sequence headers) as one block, then one tag per packet.
  static std::vector<Bytes> ClipPayloads() {
    const Bytes file = ReadFileBytes(Clip());
    // 13 bytes are the 9-byte file header and PreviousTagSize0; the first three tags are appended
    // to this same payload.
    std::vector<Bytes> payloads(1, Bytes(file.begin(), file.begin() + 13));
    size_t at = 13;
    FlvTagWalker walker([&](const FlvTag& tag) {
      // The callback gives the data alone, but a payload needs the entire tag, so its span is cut
      // from the file: header, data and previous tag size. A tag with 100 data bytes takes 115.
      // `at` stays right because the tags come in file order with no gaps.
      const size_t length = 11 + tag.size + 4;
      Bytes bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
      // A file of N tags thus yields N - 2 payloads: one block with three tags, then N - 3 single
      // ones.
      if (walker_tags_ < 3)
        payloads.front().insert(payloads.front().end(), bytes.begin(), bytes.end());
      else
        payloads.push_back(bytes);
      ++walker_tags_;
    });
    // The counter is static and outlives a call, so it starts again here. Afterwards it holds the
    // clip's tag count, which the first test compares with the sink's.
    walker_tags_ = 0;
    walker.Feed(file.data(), file.size());
    return payloads;
  }

  static std::string dir_;
  static int walker_tags_;
  PrivateSinkProcess sink_;
};

std::string PrivateSinkProcessTest::dir_;
int PrivateSinkProcessTest::walker_tags_ = 0;

// Goes through the full private exchange: request, 26-byte acceptance, data packets, close. The
// sink must then report what was sent, and its file must be the clip again, byte for byte.
TEST_F(PrivateSinkProcessTest, PrivateStreamIsAnsweredJoinedAndDecodable) {
  const std::string joined = Path("joined.flv");
  std::string error;
  ASSERT_TRUE(sink_.Start({"--sink=" + joined}, &error)) << error;
  Client client(sink_.tcp_port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(StateRequest()));
  EXPECT_EQ(client.Receive(26), Acceptance());
  const std::vector<Bytes> payloads = ClipPayloads();
  Bytes all;
  Bytes stream;
  for (const Bytes& payload : payloads) {
    // `all` gathers the bare payloads for the expected byte count, `stream` the framed packets
    // that really go out.
    all.insert(all.end(), payload.begin(), payload.end());
    const Bytes packet = FlvData(payload);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  // All packets go out as one run of bytes, so the sink has to find their borders from the size
  // fields and not from how the reads fall.
  ASSERT_TRUE(client.Send(stream));
  // The summary is printed when the connection ends; with the client still open the wait below
  // would run into its timeout.
  client.Close();
  const auto summary = sink_.WaitForSummary(kSummaryTimeoutMs);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->error, "");
  EXPECT_EQ(summary->flv_error, "");
  EXPECT_EQ(summary->counts.requests, 1u);
  EXPECT_EQ(summary->counts.data_packets, payloads.size());
  EXPECT_EQ(summary->counts.payload_bytes, all.size());
  // walker_tags_ was set by the ClipPayloads call above. The sum also counts the three tags inside
  // the first payload.
  EXPECT_EQ(summary->counts.audio_tags + summary->counts.video_tags +
                summary->counts.script_tags,
            static_cast<uint64_t>(walker_tags_));
  // Read after the summary has come, when the sink has finished with the connection and been
  // stopped.
  EXPECT_EQ(ReadFileBytes(joined), ReadFileBytes(Clip()));
  int status = -1;
  // With -v error ffmpeg prints nothing but errors, and 2>&1 brings them into the captured text,
  // so an empty result means the file decoded without complaint.
  EXPECT_EQ(RunCapture("ffmpeg -nostdin -v error -i " + joined + " -f null - 2>&1", &status), "");
  EXPECT_EQ(status, 0);
}

// In flv mode there is no request and no framing: ffmpeg connects and writes its stream directly.
// -c copy passes the packets through without encoding them again.
TEST_F(PrivateSinkProcessTest, FfmpegFlvOverTcpArrivesWhole) {
  const std::string received = Path("received.flv");
  std::string error;
  ASSERT_TRUE(sink_.Start({"--mode=flv", "--sink=" + received}, &error)) << error;
  int status = -1;
  RunCapture("ffmpeg -nostdin -v error -i " + Clip() + " -c copy -f flv tcp://127.0.0.1:" +
                 std::to_string(sink_.tcp_port()),
             &status);
  ASSERT_EQ(status, 0);
  const auto summary = sink_.WaitForSummary(kSummaryTimeoutMs);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->error, "");
  EXPECT_EQ(summary->flv_error, "");
  // In this mode the payload is the stream itself, file header and tag headers included, so it
  // equals the size of the saved file.
  EXPECT_EQ(summary->counts.payload_bytes, ReadFileBytes(received).size());
  const std::string listing = RunCapture(
      "ffprobe -v error -show_entries packet=codec_type -of csv=p=0 " + received, &status);
  ASSERT_EQ(status, 0);
  const uint64_t video = test::CountLines(listing, "video");
  const uint64_t audio = test::CountLines(listing, "audio");
  EXPECT_GT(video, 50u);
  // The AVC sequence header and end of sequence besides the packets.
  EXPECT_EQ(summary->counts.video_tags, video + 2);
  // The one extra tag is the AAC sequence header, which ffprobe does not list as a packet.
  EXPECT_EQ(summary->counts.audio_tags, audio + 1);
}

// Sends one bad start per case, each to a fresh sink, and looks for a distinctive part of the
// error in its summary.
TEST_F(PrivateSinkProcessTest, HostileFramingClosesTheConnection) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool client_closes;  // else the sink must close the connection by itself
    const char* error;
  };
  const Bytes request = StateRequest();
  // The second byte is the version and the next two are the command, high byte first: 1, 100 is
  // 356 and 1, 98 is 354. The last four are the size, so the first case claims 4294967295 bytes
  // while sending just eight; the sink must refuse it from the header, without waiting for the
  // rest.
  const Case cases[] = {
      {"4 GiB size field", {0xFF, 1, 1, 100, 0xFF, 0xFF, 0xFF, 0xFF}, false, "above the bound"},
      {"wrong version", {0xFF, 9, 1, 98, 0, 0, 0, 69}, false, "version 9"},
      {"truncated request", Bytes(request.begin(), request.begin() + 30), true,
       "ended inside a packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // Start ends the sink of the previous case, so no state carries over.
    ASSERT_TRUE(sink_.Start({}, &error)) << error;
    Client client(sink_.tcp_port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(c.bytes));
    // A cut-off request looks like a slow one until the connection ends, so here the client has to
    // close. In the other cases the header alone is enough for the sink to give up.
    if (c.client_closes)
      client.Close();
    else
      EXPECT_TRUE(client.Receive(1).empty());  // the end, and nothing before it
    const auto summary = sink_.WaitForSummary(kSummaryTimeoutMs);
    ASSERT_TRUE(summary);
    EXPECT_NE(summary->error.find(c.error), std::string::npos) << summary->error;
  }
}

// Checks that a pause in reading loses nothing: the stream is sent while the sink stalls, and the
// byte count must still come out exact.
TEST_F(PrivateSinkProcessTest, StallHoldsReadingThenEverythingArrives) {
  std::string error;
  // A threshold of 1 starts the stall with the first payload, and the small receive buffer limits
  // how much the system can take in for the sink meanwhile.
  ASSERT_TRUE(sink_.Start({"--stall-after-bytes=1", "--stall-ms=300", "--receive-buffer-kib=64"},
                          &error))
      << error;
  Client client(sink_.tcp_port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(StateRequest()));
  ASSERT_EQ(client.Receive(26).size(), 26u);
  const std::vector<Bytes> payloads = ClipPayloads();
  Bytes stream;
  uint64_t payload_bytes = 0;
  // Repeats the clip's tags ten times to build a backlog larger than one clip. Later rounds begin
  // at index 1, because payload 0 carries the file header, which may appear only at the start of
  // an FLV stream.
  for (int round = 0; round < 10; ++round) {
    for (size_t i = round == 0 ? 0 : 1; i < payloads.size(); ++i) {
      const Bytes packet = FlvData(payloads[i]);
      stream.insert(stream.end(), packet.begin(), packet.end());
      payload_bytes += payloads[i].size();
    }
  }
  ASSERT_TRUE(client.Send(stream));
  client.Close();
  const auto summary = sink_.WaitForSummary(kSummaryTimeoutMs);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->error, "");
  EXPECT_EQ(summary->counts.payload_bytes, payload_bytes);
  // Above 0 shows that a stall was recorded at all; a missing field would read as 0.
  EXPECT_GT(summary->stall_start_s, 0);
  EXPECT_GT(summary->stall_end_s, summary->stall_start_s);
  // Bytes kept coming after the stall: the backlog was read then.
  EXPECT_GT(summary->last_byte_s, summary->stall_end_s);
}

// The threshold is exactly the size of the first payload, so that packet alone must bring the sink
// to end the connection.
TEST_F(PrivateSinkProcessTest, EndsTheConnectionOnceTheExpectedPayloadCame) {
  const std::vector<Bytes> payloads = ClipPayloads();
  std::string error;
  ASSERT_TRUE(sink_.Start({"--end-after-bytes=" + std::to_string(payloads[0].size())}, &error))
      << error;
  Client client(sink_.tcp_port());
  ASSERT_TRUE(client.connected());
  // Request and payload leave together, before the answer is read, so the sink may find both in
  // one read. It must still send its acceptance before it hangs up.
  ASSERT_TRUE(client.Send(test::Join({StateRequest(), FlvData(payloads[0])})));
  ASSERT_EQ(client.Receive(26), Acceptance());
  // The sink hangs up by itself: the end comes while the client keeps the connection open.
  EXPECT_TRUE(client.Receive(1).empty());
  const auto summary = sink_.WaitForSummary(kSummaryTimeoutMs);
  ASSERT_TRUE(summary);
  // Ending by its own limit is a normal end for the sink, so no error may be reported.
  EXPECT_EQ(summary->error, "");
  EXPECT_EQ(summary->counts.payload_bytes, payloads[0].size());
}

}  // namespace
}  // namespace sorvetil::private_server
