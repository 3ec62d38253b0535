#include "service/media/live/private_road/private_data_sender_impl.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/live/private_road/private_protocol.h"
#include "service/media/live/private_road/test/private_road_test_environment.h"
#include "service/media/live_event_handler.h"
#include "testing/private_server/private_server_client.h"
#include "testing/record_road/flv_judges.h"

namespace media {
namespace {

using sorvetil::private_server::AnswerScript;
using sorvetil::private_server::Packet;
using sorvetil::private_server::PrivateServer;

constexpr char kStreamIdText[] = "00000000000000000000000000000007";
// On the wire byte 0 goes first.
constexpr char kWireStreamId[] = "07000000000000000000000000000000";

class RecordingHandler : public LiveEventHandler {
 public:
  void OnLiveStarted() override { events.push_back("started"); }
  void OnQualityLevel(int32_t level) override { levels.push_back(level); }
  void OnLiveError(int32_t code, const std::string& message) override {
    events.push_back("error:" + std::to_string(code) + ":" + message);
  }
  void OnUploadStatus(int32_t code, const std::string& message) override {
    events.push_back("status:" + std::to_string(code) + ":" + message);
  }
  int Count(const std::string& prefix) const {
    int count = 0;
    for (const std::string& event : events) count += event.rfind(prefix, 0) == 0;
    return count;
  }
  std::vector<std::string> events;
  std::vector<int32_t> levels;
};

// Reconnects run as soon as they are asked for.
class ImmediateDelaySource : public PublishConnect::DelaySource {
 public:
  void PostDelayedTask(base::Thread* thread, const tracked_objects::Location& from_here,
                       const base::Closure& task, base::TimeDelta delay) override {
    delays.push_back(delay);
    thread->PostTask(from_here, task);
  }
  std::vector<base::TimeDelta> delays;
};

void CountCall(int* count) { ++*count; }

scoped_refptr<Buffer> FilledBuffer(size_t size, uint8_t first) {
  std::string bytes(size, '\x33');
  bytes[0] = static_cast<char>(first);
  return Buffer::CopyFrom(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(size));
}

VideoEncodeData Picture(int64_t time_us, bool key, std::vector<size_t> unit_sizes) {
  VideoEncodeData picture;
  picture.timestamp = time_us;
  picture.key_frame = key;
  for (size_t size : unit_sizes) picture.units.push_back(FilledBuffer(size, key ? 0x65 : 0x41));
  return picture;
}

AudioEncodeData AacPacket(int64_t time_us, size_t size = 300) {
  AudioEncodeData packet;
  packet.timestamp = time_us;
  packet.frames.push_back(FilledBuffer(size, 0x21));
  return packet;
}

// 'h' header block, 'a' audio tag, 'k' key picture tag, 'v' inter picture tag.
char KindOf(const Packet& packet) {
  if (packet.payload_head.substr(0, 3) == "FLV") return 'h';
  if (static_cast<uint8_t>(packet.payload_head[0]) == 8) return 'a';
  return static_cast<uint8_t>(packet.payload_head[11]) == 0x17 ? 'k' : 'v';
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Text(const scoped_refptr<Buffer>& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer->data()), buffer->size());
}

class PrivateDataSenderImplTest : public test::PrivateRoadPeersTest {
 protected:
  void SetUp() override {
    SetUpPeers(GoodAnswerFor(kStreamIdText, "token"));
    char sink[] = "/tmp/private_sender_sink_XXXXXX";
    const int fd = ::mkstemp(sink);
    ASSERT_GE(fd, 0);
    ::close(fd);
    sink_ = sink;
    ASSERT_TRUE(server_->SetSink(sink_, kWireStreamId));
    sender_ = new PrivateDataSenderImpl(&handler_, nullptr, &delays_);
    sender_->Init(true, 10000);
    params_.stream_name = "alias";
    params_.publish_mode = LiveParams::kPublishModeByAlias;
    header_.width = 640;
    header_.height = 480;
    header_.video.sps = FilledBuffer(25, 0x67);
    header_.video.pps = FilledBuffer(4, 0x68);
    header_.audio_config = FilledBuffer(2, 0x12);
  }
  void TearDown() override {
    sender_ = nullptr;
    ::unlink(sink_.c_str());
    PrivateRoadPeersTest::TearDown();
  }

  void GiveHeaders() {
    sender_->SendVideoHeader(VideoCaptureParams(header_.width, header_.height, 25, 0),
                             header_.video, 800);
    AudioParameters audio;
    audio.Reset(CHANNEL_LAYOUT_STEREO, 2, 44100, 16, 1024);
    sender_->SendAudioHeader(audio, AudioHeader{header_.audio_config});
  }

  // Started, accepted and the header block delivered.
  void StartAndWaitForHeaderBlock() {
    GiveHeaders();
    ASSERT_TRUE(sender_->Start(params_, true));
    ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("started") == 1; })) << Events();
    ASSERT_EQ(FlvPackets(1).size(), 1u);
    ASSERT_TRUE(test::RunLoopUntil([&] { return !sender_->in_flight(); }));
  }

  // The 356 packets the server has, once it has `at_least` of them (or after 20 s). The loop
  // runs meanwhile: the sender hands over the next packet only when the last one completed.
  std::vector<Packet> FlvPackets(size_t at_least) {
    std::vector<Packet> packets;
    test::RunLoopUntil([&] {
      auto received = server_->Packets(0, kCommandFlvData);
      if (received) packets = *received;
      return packets.size() >= at_least;
    });
    return packets;
  }

  // The sound 356 packets of the server's second connection, once it has `at_least` of them
  // (or after 20 s).
  std::vector<Packet> SecondConnectionPackets(size_t at_least) {
    std::vector<Packet> second;
    test::RunLoopUntil([&] {
      second.clear();
      auto packets = server_->Packets(0, kCommandFlvData);
      if (packets) {
        for (const Packet& packet : *packets)
          if (packet.connection == 2 && packet.error.empty()) second.push_back(packet);
      }
      return second.size() >= at_least;
    });
    return second;
  }

  // A key picture, audio, an inter picture and audio, from a capture time far from the first
  // live's.
  void SendTheSecondLivesMedia() {
    const int64_t restart_us = 90'000'000;
    sender_->SendVideo(Picture(restart_us, true, {100}), nullptr);
    sender_->SendAudio(AacPacket(restart_us + 23'000, 100));
    sender_->SendVideo(Picture(restart_us + 40'000, false, {100}), nullptr);
    sender_->SendAudio(AacPacket(restart_us + 46'000, 100));
  }

  // The second connection carries the header block and that media alone, timed from its own
  // first frame; flvmeta and ffprobe read the stream it makes.
  void ExpectTheSecondLiveAlone() {
    const std::vector<Packet> second = SecondConnectionPackets(5);
    std::string kinds;
    std::string flv;
    for (const Packet& packet : second) {
      kinds += KindOf(packet);
      ASSERT_EQ(packet.payload_head.size(), packet.payload_size) << "a payload the server cut";
      flv += packet.payload_head;
    }
    ASSERT_EQ(kinds, "hkava");
    const int expected_ms[] = {0, 23, 40, 46};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(static_cast<uint8_t>(second[i + 1].payload_head[6]), expected_ms[i]) << i;

    const std::string path = SavedStream(flv, ".second.flv");
    std::string report;
    EXPECT_TRUE(sorvetil::record_road::FlvmetaFindsNoError(path, &report)) << report;
    EXPECT_EQ(Probed(path, "-show_entries packet=codec_type,dts"),
              "video,0\naudio,23\nvideo,40\naudio,46\n");
    ::unlink(path.c_str());
  }

  // The bytes a connection carried, as a file beside the sink.
  std::string SavedStream(const std::string& flv, const char* suffix) const {
    const std::string path = sink_ + suffix;
    std::ofstream out(path, std::ios::binary);
    out << flv;
    return path;
  }

  // What ffprobe prints of |path| for |entries| (one csv line a packet); a failed run fails.
  static std::string Probed(const std::string& path, const std::string& entries) {
    int status = -1;
    const std::string probed = sorvetil::record_road::RunBounded(
        "ffprobe -v error " + entries + " -of csv=p=0 " + sorvetil::record_road::Quoted(path) +
            " 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0);
    return probed;
  }

  std::string Events() const {
    std::string all;
    for (const std::string& event : handler_.events) all += event + "\n";
    return all;
  }

  base::MessageLoopForIO loop_;
  RecordingHandler handler_;
  ImmediateDelaySource delays_;
  scoped_refptr<PrivateDataSenderImpl> sender_;
  LiveParams params_;
  DataSendHeader header_;
  std::string sink_;
};

TEST_F(PrivateDataSenderImplTest, HeaderBlockGoesFirstThenOneTagPerUnit) {
  StartAndWaitForHeaderBlock();
  EXPECT_EQ(handler_.events, std::vector<std::string>({"started", "status:1000:sucess!"}));
  EXPECT_TRUE(sender_->validated());
  EXPECT_TRUE(sender_->quality_controller_running());

  const int64_t base_us = 5'000'000'000;
  sender_->SendVideo(Picture(base_us, true, {20, 30, 40, 50}), nullptr);
  sender_->SendAudio(AacPacket(base_us + 23'000));
  sender_->SendVideo(Picture(base_us + 40'000, false, {60}), nullptr);
  EXPECT_EQ(sender_->pictures_queued(), 2u);
  const std::vector<Packet> packets = FlvPackets(7);
  ASSERT_EQ(packets.size(), 7u);
  for (const Packet& packet : packets) {
    EXPECT_EQ(packet.error, "");
    EXPECT_EQ(packet.stream_id, kWireStreamId);
    EXPECT_EQ(packet.length, 29 + packet.payload_size);
  }
  EXPECT_EQ(packets[0].payload_size, 13 + 125 + (31 + 25 + 4) + (17 + 2u));
  std::string kinds;
  for (const Packet& packet : packets) kinds += KindOf(packet);
  // Every tag of the key picture has its frame type.
  EXPECT_EQ(kinds, "hkkkkav");
  EXPECT_EQ(static_cast<uint8_t>(packets[5].payload_head[6]), 23) << "ms after the base time";
  EXPECT_EQ(static_cast<uint8_t>(packets[6].payload_head[6]), 40);

  // The sink holds exactly the pieces the sender built, in order.
  ASSERT_TRUE(test::RunLoopUntil([&] { return !sender_->in_flight(); }));
  std::string expected = Text(BuildHeaderBlock(header_));
  for (const SendItem& item :
       BuildVideoItems(Picture(0, true, {20, 30, 40, 50}), base::TimeDelta())) {
    expected += Text(item.data);
  }
  for (const SendItem& item :
       BuildAudioItems(AacPacket(0), base::TimeDelta::FromMilliseconds(23))) {
    expected += Text(item.data);
  }
  for (const SendItem& item :
       BuildVideoItems(Picture(0, false, {60}), base::TimeDelta::FromMilliseconds(40))) {
    expected += Text(item.data);
  }
  auto state = server_->State();
  ASSERT_TRUE(test::RunLoopUntil([&] {
    state = server_->State();
    return state && state->sink_bytes == static_cast<int64_t>(expected.size());
  }));
  EXPECT_EQ(ReadFile(sink_), expected);
  EXPECT_EQ(sender_->flv_bytes_sent(), expected.size());
  EXPECT_EQ(sender_->GetSenderInfo(), "0");
}

TEST_F(PrivateDataSenderImplTest, FramesBeforeAcceptanceOrBothHeadersAreDropped) {
  sender_->SendVideo(Picture(0, true, {100}), nullptr);
  sender_->SendAudio(AacPacket(0));
  EXPECT_TRUE(sender_->send_queue().empty());
  // Accepted with only the video header known: no header block, no media.
  sender_->SendVideoHeader(VideoCaptureParams(640, 480, 25, 0), header_.video, 800);
  ASSERT_TRUE(sender_->Start(params_, true));
  ASSERT_TRUE(test::RunLoopUntil([&] { return sender_->validated(); })) << Events();
  bool drop_advice = true;
  sender_->SendVideo(Picture(0, true, {100}), &drop_advice);
  EXPECT_FALSE(drop_advice);
  EXPECT_EQ(handler_.Count("started"), 0);
  EXPECT_EQ(sender_->pictures_queued(), 0u);
  // The audio header completes it.
  AudioParameters audio;
  audio.Reset(CHANNEL_LAYOUT_STEREO, 2, 44100, 16, 1024);
  sender_->SendAudioHeader(audio, AudioHeader{header_.audio_config});
  EXPECT_EQ(handler_.Count("started"), 1);
  const std::vector<Packet> packets = FlvPackets(1);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(KindOf(packets[0]), 'h');

  // A header whose block cannot be built (an SPS too short for the configuration record)
  // stops the media until one can.
  ASSERT_TRUE(test::RunLoopUntil([&] { return !sender_->in_flight(); }));
  VideoHeader short_sps = header_.video;
  short_sps.sps = FilledBuffer(3, 0x67);
  sender_->SendVideoHeader(VideoCaptureParams(640, 480, 25, 0), short_sps, 800);
  sender_->SendVideo(Picture(0, true, {100}), nullptr);
  sender_->SendAudio(AacPacket(0));
  EXPECT_EQ(handler_.Count("started"), 1);
  EXPECT_EQ(sender_->pictures_queued(), 0u);
  // Anything queued would be on its way at once.
  EXPECT_FALSE(sender_->in_flight());
  EXPECT_TRUE(sender_->send_queue().empty());
}

// Video starts at a key picture after every header block. An encoder made anew with the very
// same header (a microphone changed while live) sends no header block: the stream goes on
// under the one sent, on its time base, as one FLV stream (flvmeta: E30013 for a second file
// header). A header that changes brings a new header block, and video waits for a key picture
// again.
TEST_F(PrivateDataSenderImplTest, AHeaderThatChangesBringsAHeaderBlockTheSameOneNothing) {
  StartAndWaitForHeaderBlock();
  sender_->SendVideo(Picture(0, false, {100}), nullptr);
  sender_->SendAudio(AacPacket(10'000, 100));
  sender_->SendVideo(Picture(40'000, false, {100}), nullptr);
  EXPECT_EQ(sender_->pictures_queued(), 0u);
  sender_->SendVideo(Picture(80'000, true, {100}), nullptr);
  sender_->SendVideo(Picture(120'000, false, {100}), nullptr);
  EXPECT_EQ(sender_->pictures_queued(), 2u);
  // The same headers again, a later capture session's number and all.
  header_.video.capture_session = 3;
  GiveHeaders();
  sender_->SendAudio(AacPacket(133'000, 100));
  sender_->SendVideo(Picture(160'000, false, {100}), nullptr);
  EXPECT_EQ(sender_->pictures_queued(), 3u);
  std::string kinds;
  std::string flv;
  for (const Packet& packet : FlvPackets(6)) {
    kinds += KindOf(packet);
    ASSERT_EQ(packet.payload_head.size(), packet.payload_size) << "a payload the server cut";
    flv += packet.payload_head;
  }
  EXPECT_EQ(kinds, "hakvav");
  const std::string path = SavedStream(flv, ".same.flv");
  std::string report;
  EXPECT_TRUE(sorvetil::record_road::FlvmetaFindsNoError(path, &report)) << report;
  ::unlink(path.c_str());

  // Another SPS: a new header block; video waits for a key picture again.
  ASSERT_TRUE(test::RunLoopUntil([&] { return !sender_->in_flight(); }));
  VideoHeader other = header_.video;
  other.sps = FilledBuffer(25, 0x27);
  sender_->SendVideoHeader(VideoCaptureParams(640, 480, 25, 0), other, 800);
  sender_->SendVideo(Picture(200'000, false, {100}), nullptr);
  EXPECT_EQ(sender_->pictures_queued(), 3u);
  sender_->SendAudio(AacPacket(240'000));
  kinds.clear();
  for (const Packet& packet : FlvPackets(8)) kinds += KindOf(packet);
  EXPECT_EQ(kinds, "hakvavha");
}

// Pictures that x264 still held when the sound that set the time base came were taken before
// it: they are not sent (dated 0 they would share a time with the picture after them), and the
// encoder is asked for a key picture, at which the stream's pictures begin with times that
// rise (ffprobe) from the first.
TEST_F(PrivateDataSenderImplTest, PicturesFromBeforeTheTimeBaseAreNotSent) {
  int key_requests = 0;
  sender_->set_key_picture_request(base::Bind(&CountCall, &key_requests));
  StartAndWaitForHeaderBlock();
  ASSERT_EQ(key_requests, 1);
  const int64_t base_us = 7'000'000;
  sender_->SendAudio(AacPacket(base_us, 100));
  sender_->SendVideo(Picture(base_us - 130'000, true, {100}), nullptr);
  EXPECT_EQ(key_requests, 2);
  sender_->SendVideo(Picture(base_us - 63'000, false, {100}), nullptr);
  sender_->SendAudio(AacPacket(base_us - 1'000, 100));  // sound before the base goes too
  sender_->SendVideo(Picture(base_us + 3'000, true, {100}), nullptr);
  sender_->SendAudio(AacPacket(base_us + 23'000, 100));
  sender_->SendVideo(Picture(base_us + 70'000, false, {100}), nullptr);
  EXPECT_EQ(sender_->pictures_queued(), 2u);
  std::string kinds;
  std::string flv;
  std::vector<int> times;
  for (const Packet& packet : FlvPackets(5)) {
    kinds += KindOf(packet);
    ASSERT_EQ(packet.payload_head.size(), packet.payload_size) << "a payload the server cut";
    flv += packet.payload_head;
    if (KindOf(packet) != 'h') times.push_back(static_cast<uint8_t>(packet.payload_head[6]));
  }
  EXPECT_EQ(kinds, "hakav");
  EXPECT_EQ(times, (std::vector<int>{0, 3, 23, 70}));
  const std::string path = SavedStream(flv, ".base.flv");
  EXPECT_EQ(Probed(path, "-select_streams v -show_entries packet=dts"), "3\n70\n");
  ::unlink(path.c_str());
}

TEST_F(PrivateDataSenderImplTest, RefusedStreamGetsNothing) {
  const struct {
    const char* name;
    AnswerScript script;
    const char* status;
    const char* error;
  } cases[] = {
      {"invalid token", {AnswerScript::Mode::kState, 1, 26}, "status:1002:invalid upload token!",
       "error:0:invalid upload token!"},
      {"invalid stream id", {AnswerScript::Mode::kState, 2, 26}, "status:1001:invalid stream id!",
       "error:0:invalid stream id!"},
      {"another stream's id", {AnswerScript::Mode::kOtherId, 0, 26},
       "status:1001:invalid stream id!", "error:0:invalid stream id!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetAnswer(c.script));
    handler_.events.clear();
    sender_ = new PrivateDataSenderImpl(&handler_, nullptr, &delays_);
    GiveHeaders();
    ASSERT_TRUE(sender_->Start(params_, true));
    ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("error:") == 1; })) << Events();
    EXPECT_EQ(handler_.events, std::vector<std::string>({c.status, c.error}));
    for (int i = 0; i < 10; ++i) {
      sender_->SendVideo(Picture(i * 40'000, i == 0, {500}), nullptr);
      sender_->SendAudio(AacPacket(i * 40'000));
    }
    EXPECT_TRUE(sender_->send_queue().empty());
    EXPECT_FALSE(sender_->quality_controller_running());
    // Let anything that would go out reach the server, then look.
    auto requests = server_->Packets(0, kCommandStateRequest, 1, 10000);
    ASSERT_TRUE(requests && requests->size() == 1u);
    test::RunLoopUntil([] { return false; }, 200);
    auto data = server_->Packets(0, kCommandFlvData);
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->empty());
    int32_t queued = -5, free_percent = -5;
    sender_->GetSendSpeed(&queued, &free_percent);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(free_percent, -1);
  }
}

// With the server not reading, a picture larger than every socket buffer stays in flight: the
// sender hands over nothing else and the queue holds what follows.
TEST_F(PrivateDataSenderImplTest, StalledServerHoldsOnePacketInFlight) {
  sender_->Init(true, 0);  // below the smallest limit: the limit in force stays
  StartAndWaitForHeaderBlock();
  ASSERT_TRUE(server_->SetStall(true));
  sender_->SendVideo(Picture(0, true, {2 * 1024 * 1024}), nullptr);
  for (int i = 0; i < 120; ++i) sender_->SendAudio(AacPacket(i * 23'000));
  test::RunLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(sender_->in_flight());
  EXPECT_EQ(sender_->send_queue().size(), 120u);
  int32_t queued = 0, free_percent = 0;
  sender_->GetSendSpeed(&queued, &free_percent);
  EXPECT_EQ(queued, 120);
  EXPECT_EQ(free_percent, 99);
  EXPECT_EQ(FlvPackets(0).size(), 1u) << "only the header block reached the server";

  // Reading again, the server gets everything in order.
  ASSERT_TRUE(server_->SetStall(false));
  const std::vector<Packet> packets = FlvPackets(122);
  ASSERT_EQ(packets.size(), 122u);
  EXPECT_EQ(packets[1].payload_size, 11 + 5 + 4 + 2 * 1024 * 1024 + 4u);
  std::string kinds;
  for (const Packet& packet : packets) kinds += KindOf(packet);
  EXPECT_EQ(kinds, "hk" + std::string(120, 'a'));
  ASSERT_TRUE(test::RunLoopUntil([&] { return !sender_->in_flight(); }));
  EXPECT_TRUE(sender_->send_queue().empty());
}

TEST_F(PrivateDataSenderImplTest, StopDropsTheQueueAndReportsNoFreeShare) {
  StartAndWaitForHeaderBlock();
  ASSERT_TRUE(server_->SetStall(true));
  sender_->SendVideo(Picture(0, true, {2 * 1024 * 1024}), nullptr);
  for (int i = 0; i < 120; ++i) sender_->SendAudio(AacPacket(i * 23'000));
  // Two pictures behind the one in flight, the second of two units.
  sender_->SendVideo(Picture(2'800'000, false, {100}), nullptr);
  sender_->SendVideo(Picture(2'866'000, false, {100, 100}), nullptr);
  base::ScopedLogCapture log;
  sender_->Stop();
  // What waited belongs to the live that stopped; the count is logged, and so are the
  // pictures that never went out (the one in flight may have).
  EXPECT_EQ(log.Count("Private sender stopped: 3 pictures queued, "), 1u);
  EXPECT_EQ(log.Count("123 queued items dropped, 2 pictures dropped unsent"), 1u);
  int32_t queued = -5, free_percent = 0;
  EXPECT_EQ(sender_->GetSendSpeed(&queued, &free_percent), 0.0f);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(free_percent, -1);
  EXPECT_FALSE(sender_->validated());
  EXPECT_FALSE(sender_->in_flight());
}

// A Stop while the server stalls leaves a picture in flight and audio queued. The next Start
// on the same sender opens its connection with the header block, and the new live's media
// count from its own first frame: flvmeta and ffprobe read the stream that connection carried.
TEST_F(PrivateDataSenderImplTest, AStartAfterStopOpensItsConnectionWithTheHeaderBlock) {
  StartAndWaitForHeaderBlock();
  ASSERT_TRUE(server_->SetStall(true));
  sender_->SendVideo(Picture(0, true, {2 * 1024 * 1024}), nullptr);
  for (int i = 0; i < 5; ++i) sender_->SendAudio(AacPacket(40'000 + i * 23'000, 100));
  ASSERT_EQ(sender_->send_queue().size(), 5u);
  sender_->Stop();
  ASSERT_TRUE(server_->SetStall(false));

  ASSERT_TRUE(sender_->Start(params_, true));
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("started") == 2; })) << Events();
  SendTheSecondLivesMedia();
  ExpectTheSecondLiveAlone();
}

// The page starts again while live: whatever the first connection still had (a picture in
// flight on a server that stopped reading, or one whose completion is still on its way back,
// and audio queued behind it) goes with that connection, and the media arriving before the
// new acceptance goes nowhere. The new connection opens with its header block and carries the
// new live's media alone, each packet handed on as the last one completes.
TEST_F(PrivateDataSenderImplTest, AStartWhileLiveRestartsTheRoadOnANewConnection) {
  const struct {
    const char* name;
    bool stall;
  } cases[] = {{"a write in flight across the start", true},
               {"a completion on its way back at the start", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetSink(sink_, kWireStreamId));
    handler_.events.clear();
    sender_ = new PrivateDataSenderImpl(&handler_, nullptr, &delays_);
    int key_requests = 0;
    sender_->set_key_picture_request(base::Bind(&CountCall, &key_requests));
    StartAndWaitForHeaderBlock();
    EXPECT_EQ(key_requests, 1) << "the header block asks the encoder for a key picture";
    ASSERT_TRUE(server_->SetStall(c.stall));
    const size_t picture_bytes = c.stall ? 2 * 1024 * 1024 : 100;
    sender_->SendVideo(Picture(0, true, {picture_bytes}), nullptr);
    for (int i = 0; i < 5; ++i) sender_->SendAudio(AacPacket(40'000 + i * 23'000, 100));
    ASSERT_TRUE(sender_->in_flight());
    ASSERT_EQ(sender_->send_queue().size(), 5u);
    if (!c.stall) {
      // The server has the picture: its write completed, and the completion waits on this
      // thread's loop, which does not run until after the second start.
      auto packets = server_->Packets(0, kCommandFlvData, 2, 10000);
      ASSERT_TRUE(packets && packets->size() == 2u);
    }

    base::ScopedLogCapture log;
    ASSERT_TRUE(sender_->Start(params_, true));
    // The first connection's figures, logged as a stop would.
    EXPECT_EQ(log.Count("Private sender stopped: 1 pictures queued, "), 1u);
    EXPECT_EQ(log.Count(" in flight, 5 queued items dropped"), 1u);
    EXPECT_FALSE(sender_->in_flight());
    EXPECT_TRUE(sender_->send_queue().empty());
    sender_->SendAudio(AacPacket(200'000, 100));
    EXPECT_TRUE(sender_->send_queue().empty()) << "media before the new acceptance";
    ASSERT_TRUE(server_->SetStall(false));

    ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("started") == 2; })) << Events();
    EXPECT_EQ(handler_.Count("status:1000"), 2);
    EXPECT_EQ(handler_.Count("error:"), 0);
    EXPECT_EQ(key_requests, 2);
    SendTheSecondLivesMedia();
    ExpectTheSecondLiveAlone();
    EXPECT_EQ(sender_->pictures_queued(), 2u) << "counted since the second start";
    std::vector<Packet> first;
    for (const Packet& packet : FlvPackets(0)) {
      if (packet.connection == 1 && packet.error.empty()) first.push_back(packet);
    }
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(KindOf(first[0]), 'h');
    EXPECT_EQ(first.size(), c.stall ? 1u : 2u) << "nothing queued for the first connection left";
  }
}

TEST_F(PrivateDataSenderImplTest, ReconnectStartsAgainWithAHeaderBlock) {
  StartAndWaitForHeaderBlock();
  ASSERT_TRUE(server_->SetStall(true));
  sender_->SendVideo(Picture(0, true, {2 * 1024 * 1024}), nullptr);
  for (int i = 0; i < 50; ++i) sender_->SendAudio(AacPacket(i * 23'000));
  EXPECT_EQ(sender_->send_queue().size(), 50u);
  ASSERT_TRUE(server_->CloseConnections());
  ASSERT_TRUE(server_->SetStall(false));
  // The lost connection empties the queue; the reconnect is accepted again.
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("started") == 2; })) << Events();
  EXPECT_EQ(delays_.delays.size(), 1u);
  EXPECT_EQ(handler_.Count("status:1000"), 2);
  sender_->SendAudio(AacPacket(50 * 23'000));
  ASSERT_TRUE(test::RunLoopUntil([&] {
    auto packets = server_->Packets(0, kCommandFlvData);
    return packets && !packets->empty() && packets->back().connection == 2 &&
           KindOf(packets->back()) == 'a';
  }));
  std::vector<Packet> second;
  for (const Packet& packet : FlvPackets(0)) {
    if (packet.connection == 2) second.push_back(packet);
  }
  ASSERT_EQ(second.size(), 2u) << "the header block and the one new audio tag";
  EXPECT_EQ(KindOf(second[0]), 'h');
  // A new header block takes a new base time.
  EXPECT_EQ(static_cast<uint8_t>(second[1].payload_head[6]), 0);
}

// What the quality controller reads is the media time waiting now: the span of a stalled
// queue goes with the queue, whether a lost connection (a link that hangs and then drops), a
// second start or the server reading again empties it; and a queue that is emptied takes the
// drop level asked for it along.
TEST_F(PrivateDataSenderImplTest, QueuedSpanIsThatOfWhatWaitsNow) {
  StartAndWaitForHeaderBlock();
  int64_t time_us = 0;
  // The server stops reading: a picture larger than every socket buffer stays in flight and
  // 9.5 s of audio wait behind it.
  const auto stall_for_9500_ms = [&] {
    ASSERT_TRUE(server_->SetStall(true));
    sender_->SendVideo(Picture(time_us, true, {2 * 1024 * 1024}), nullptr);
    for (int i = 1; i <= 413; ++i) sender_->SendAudio(AacPacket(time_us + i * 23'000, 100));
    time_us += 414 * 23'000;
    ASSERT_TRUE(sender_->in_flight());
    ASSERT_EQ(sender_->send_queue().size(), 413u);
    EXPECT_EQ(sender_->QueuedSpanMs(), 412 * 23);
  };

  stall_for_9500_ms();
  // The link drops; the reconnect is accepted and the server reads again.
  ASSERT_TRUE(server_->CloseConnections());
  ASSERT_TRUE(server_->SetStall(false));
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("started") == 2; })) << Events();
  EXPECT_EQ(sender_->QueuedSpanMs(), 0) << "the lost connection emptied the queue";
  time_us = 0;  // the new header block takes a new base time
  ASSERT_TRUE(test::RunLoopUntil([&] { return !sender_->in_flight(); })) << "the header block";

  // Drained by sending: the server reads again after a stall on the same connection.
  stall_for_9500_ms();
  ASSERT_TRUE(server_->SetStall(false));
  ASSERT_TRUE(test::RunLoopUntil(
      [&] { return sender_->send_queue().empty() && !sender_->in_flight(); }));
  EXPECT_EQ(sender_->QueuedSpanMs(), 0) << "all sent";

  // A second start while the server stalls, once the quality controller has weighed the
  // stalled queue: the drop level it asked for goes with the queue.
  stall_for_9500_ms();
  const size_t decided = handler_.levels.size();
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.levels.size() > decided; }));
  ASSERT_NE(handler_.levels.back(), 0) << "the stall is seen";
  ASSERT_TRUE(sender_->Start(params_, true));
  EXPECT_EQ(sender_->QueuedSpanMs(), 0) << "the restart emptied the queue";
  EXPECT_EQ(handler_.levels.back(), 0) << "and nothing is dropped for it";
  ASSERT_TRUE(server_->SetStall(false));
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("started") == 3; })) << Events();
  time_us = 0;
  sender_->SendVideo(Picture(time_us, true, {100}), nullptr);
  sender_->SendAudio(AacPacket(23'000, 100));
  EXPECT_EQ(sender_->QueuedSpanMs(), 0);
  time_us = 2 * 23'000;

  // Emptied by the span rule while the stall goes on, once the controller has weighed it.
  ASSERT_TRUE(test::RunLoopUntil(
      [&] { return sender_->send_queue().empty() && !sender_->in_flight(); }));
  stall_for_9500_ms();
  const size_t weighed = handler_.levels.size();
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.levels.size() > weighed; }));
  ASSERT_NE(handler_.levels.back(), 0) << "the stall is seen";
  for (int i = 0; i < 2000 && !sender_->send_queue().empty(); ++i) {
    sender_->SendAudio(AacPacket(time_us, 100));
    time_us += 23'000;
  }
  EXPECT_EQ(sender_->QueuedSpanMs(), 0) << "more than 30 s queued emptied the queue";
  EXPECT_EQ(handler_.levels.back(), 0) << "and nothing is dropped for it";
}

TEST_F(PrivateDataSenderImplTest, FinalFailureStopsTheQualityController) {
  StartAndWaitForHeaderBlock();
  ASSERT_TRUE(server_->SetRefuse(true));
  ASSERT_TRUE(server_->CloseConnections());
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.Count("status:1007") == 1; }))
      << Events();
  EXPECT_EQ(delays_.delays.size(), 11u);
  EXPECT_FALSE(sender_->quality_controller_running());
  EXPECT_FALSE(sender_->validated());
  EXPECT_TRUE(sender_->send_queue().empty());
  ASSERT_TRUE(server_->SetRefuse(false));
}

}  // namespace
}  // namespace media
