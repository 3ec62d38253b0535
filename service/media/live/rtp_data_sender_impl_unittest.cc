// The RTP road's sender against the real engine library, http_peer as the live API and
// media_server as the media server. What reached the engine is read from the media server's
// record of the publisher's packets.
#include "service/media/live/rtp_data_sender_impl.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/live/data_sender.h"
#include "service/media/live/private_road/private_data_sender_impl.h"
#include "service/media/live_event_handler.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/rtp_view.h"

namespace media {
namespace {

using sorvetil::media_server::Faults;
using sorvetil::media_server::PacketQuery;
using sorvetil::media_server::PacketRecord;
using sorvetil::publish_road::PublishPeers;
namespace ms = sorvetil::media_server;

constexpr int kEventWaitMs = 20000;

class RecordingHandler final : public LiveEventHandler {
 public:
  void OnLiveStarted() override { calls.push_back("started"); }
  void OnQualityLevel(int32_t level) override { calls.push_back("quality " + std::to_string(level)); }
  void OnLiveError(int32_t code, const std::string& message) override {
    calls.push_back("error " + std::to_string(code) + " " + message);
  }
  void OnUploadStatus(int32_t code, const std::string& message) override {
    calls.push_back("upload " + std::to_string(code) + " [" + message + "]");
  }
  std::vector<std::string> calls;
};

// Runs the test's loop until `done` holds or `timeout_ms` passed; true when it holds.
bool RunUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    base::RunLoop run_loop;
    base::MessageLoop::current()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                                  base::TimeDelta::FromMilliseconds(10));
    run_loop.Run();
  }
  return true;
}

void CountCall(int* count) { ++*count; }

scoped_refptr<Buffer> Bytes(std::vector<uint8_t> bytes) {
  return Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// One Annex B access unit of a single slice, as the engine library's encoder gives it: a key
// frame carries its SPS and PPS in front.
VideoEncodeData VideoUnit(int64_t ms, size_t slice_bytes, bool key) {
  std::vector<uint8_t> unit;
  if (key) {
    unit = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0xda, 0x02, 0x80, 0xbf, 0xe5, 0xc0, 0x44,
            0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
  }
  const std::vector<uint8_t> slice_head = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)};
  unit.insert(unit.end(), slice_head.begin(), slice_head.end());
  unit.insert(unit.end(), slice_bytes, 0x5a);
  VideoEncodeData data;
  data.units.push_back(Bytes(unit));
  data.timestamp = ms;
  data.key_frame = key;
  return data;
}

AudioEncodeData AudioUnit(int64_t ms) {
  AudioEncodeData data;
  data.frames.push_back(Bytes({0x21, 0x10, 0x04, 0x60, 0x8c, 0x1c}));
  data.frames.push_back(Buffer::CreateEmpty());  // Skipped.
  data.timestamp = ms;
  return data;
}

// Whether an H.264 RTP packet carries a piece of a key picture: its parameter sets or an IDR
// slice, alone, aggregated or in fragments.
bool CarriesKeyPicture(const PacketRecord& packet) {
  const std::vector<uint8_t> datagram(packet.payload.begin(), packet.payload.end());
  const sorvetil::publish_road::RtpView rtp = sorvetil::publish_road::ReadRtp(datagram);
  if (!rtp.valid || rtp.payload_offset + 2 > datagram.size())
    return false;
  const uint8_t type = datagram[rtp.payload_offset] & 0x1f;
  const uint8_t inner = datagram[rtp.payload_offset + 1] & 0x1f;
  if (type == 24)  // STAP-A: the first unit's header follows its 2-byte size
    return rtp.payload_offset + 3 < datagram.size() &&
           ((datagram[rtp.payload_offset + 3] & 0x1f) == 7 ||
            (datagram[rtp.payload_offset + 3] & 0x1f) == 5);
  if (type == 28)  // FU-A
    return inner == 5;
  return type == 5 || type == 7 || type == 8;
}

class RtpDataSenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peers_ = new PublishPeers;
    std::string error;
    ASSERT_TRUE(peers_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(peers_, nullptr);
    std::string error;
    ASSERT_TRUE(peers_->Reset(&error)) << error;
    setenv("SORVETIL_DEFAULT_UPLOAD_TOKEN", "deployment-upload-token", 1);
    sender_ = DataSender::Create(&handler_, kProtocolRtp);
    ASSERT_TRUE(sender_);
    rtp_ = static_cast<RTPDataSenderImpl*>(sender_.get());
  }
  void TearDown() override {
    rtp_ = nullptr;
    sender_ = nullptr;
    unsetenv("SORVETIL_DEFAULT_UPLOAD_TOKEN");
  }

  // Publish packets the media server received so far (502).
  std::vector<PacketRecord> Received(int at_least = 0, int timeout_ms = 0) {
    auto packets = peers_->media().Packets(
        PacketQuery::Of(ms::kPublishRtp).Received().Wait(at_least, timeout_ms));
    return packets ? *packets : std::vector<PacketRecord>();
  }

  struct Arrivals {
    std::set<uint32_t> pictures;  // RTP time stamps of the video packets.
    int audio = 0;
  };
  // FEC packets count among the arrivals, so a fixed packet count can be reached before the
  // last picture and sound: waits for one more packet at a time until both are complete, or
  // until the server has nothing more within the bound.
  Arrivals WaitForMedia(size_t pictures, int audio) {
    Arrivals arrived;
    for (int wanted = static_cast<int>(pictures) + audio;; ++wanted) {
      const std::vector<PacketRecord> packets = Received(wanted, 10000);
      arrived = Arrivals();
      for (const PacketRecord& packet : packets) {
        if (packet.payload_type == 96)
          arrived.pictures.insert(packet.rtp_timestamp);
        arrived.audio += packet.payload_type == 97;
      }
      if ((arrived.pictures.size() >= pictures && arrived.audio >= audio) ||
          static_cast<int>(packets.size()) < wanted)
        return arrived;
    }
  }

  LiveParams Params() {
    LiveParams params;
    params.stream_name = "12345_67890_live";
    params.app_id = "page-app";
    params.token = "page-token-never-used";
    return params;
  }

  bool StartAndLive() {
    VideoCaptureParams format(640, 360, 25, PIXEL_FORMAT_I420);
    sender_->SendVideoHeader(format, VideoHeader(), 4000);
    if (!sender_->Start(Params(), false))
      return false;
    return RunUntil([this] { return rtp_->sending(); }, kEventWaitMs);
  }

  static inline PublishPeers* peers_ = nullptr;
  base::MessageLoop loop_;
  RecordingHandler handler_;
  scoped_refptr<DataSender> sender_;
  RTPDataSenderImpl* rtp_ = nullptr;
};

TEST(DataSenderCreateTest, OnlyProtocolOneMakesTheRtpSender) {
  base::MessageLoop loop;
  RecordingHandler handler;
  EXPECT_TRUE(dynamic_cast<RTPDataSenderImpl*>(DataSender::Create(&handler, kProtocolRtp).get()));
  // Every other value is the service's own road.
  for (int32_t protocol : {kProtocolFlv, kProtocolRtmp, 7, -1}) {
    EXPECT_TRUE(dynamic_cast<PrivateDataSenderImpl*>(DataSender::Create(&handler, protocol).get()))
        << protocol;
  }
}

TEST_F(RtpDataSenderTest, LivingReportsStartedThenUploadStatusAndOnlyThenFramesFlow) {
  VideoCaptureParams format(640, 360, 25, PIXEL_FORMAT_I420);
  sender_->SendVideoHeader(format, VideoHeader(), 4000);
  ASSERT_TRUE(sender_->Start(Params(), false));
  // Not living yet: these are not handed to the engine.
  for (int i = 0; i < 5; ++i) {
    bool advice = true;
    sender_->SendVideo(VideoUnit(i * 40, 300, i == 0), &advice);
    sender_->SendAudio(AudioUnit(i * 23));
  }
  ASSERT_TRUE(RunUntil([this] { return rtp_->sending(); }, kEventWaitMs));
  ASSERT_EQ(handler_.calls, (std::vector<std::string>{"started", "upload 1000 []"}));
  EXPECT_TRUE(Received().empty()) << "frames before 101 reached the engine";

  // The schedule carries the fixed app id, the deployment's token and the stream name.
  auto requests = peers_->http().Requests();
  ASSERT_TRUE(requests);
  bool scheduled = false;
  for (const auto& request : *requests) {
    if (request.path != "/Upload")
      continue;
    scheduled = true;
    EXPECT_NE(request.query.find("AppId=101&"), std::string::npos) << request.query;
    EXPECT_NE(request.query.find("Token=deployment-upload-token&"), std::string::npos);
    EXPECT_NE(request.query.find("StreamName=12345_67890_live"), std::string::npos);
  }
  EXPECT_TRUE(scheduled);
  auto requests_500 = peers_->media().Packets(PacketQuery::Of(ms::kPublishRequest).Received());
  ASSERT_TRUE(requests_500 && !requests_500->empty());
  EXPECT_EQ(requests_500->front().device_id.rfind("67890_", 0), 0u)
      << requests_500->front().device_id;

  for (int i = 0; i < 10; ++i) {
    sender_->SendVideo(VideoUnit(200 + i * 40, 300, i == 0), nullptr);
    sender_->SendAudio(AudioUnit(200 + i * 23));
  }
  const Arrivals arrived = WaitForMedia(10, 10);
  EXPECT_EQ(arrived.pictures.size(), 10u);
  EXPECT_EQ(arrived.audio, 10);
  // The sender's own counts (logged at the stop) are what reached the server, the pictures
  // before 101 not among them.
  EXPECT_EQ(rtp_->pictures_sent(), 10);
  EXPECT_EQ(rtp_->audio_frames_sent(), 10);
}

TEST_F(RtpDataSenderTest, TheDropAdviceIsHandedOutAndThePictureStillSent) {
  VideoCaptureParams format(320, 240, 25, PIXEL_FORMAT_I420);
  sender_->SendVideoHeader(format, VideoHeader(), 1);  // 1024 bit/s: every big picture overruns.
  ASSERT_TRUE(sender_->Start(Params(), false));
  ASSERT_TRUE(RunUntil([this] { return rtp_->sending(); }, kEventWaitMs));
  constexpr int kPictures = 30;
  int advised = 0;
  for (int i = 0; i < kPictures; ++i) {
    bool advice = false;
    sender_->SendVideo(VideoUnit(i * 10, 1100, i == 0), &advice);
    advised += advice;
    // The send thread hands the picture to the engine, whose controller gives the advice.
    ASSERT_TRUE(RunUntil([this, i] { return rtp_->pictures_sent() > i; }, kEventWaitMs));
  }
  EXPECT_GT(advised, 0);
  std::set<uint32_t> pictures;
  for (const PacketRecord& packet : Received(kPictures + 2, 10000))
    pictures.insert(packet.rtp_timestamp);
  EXPECT_EQ(pictures.size(), static_cast<size_t>(kPictures));
}

TEST_F(RtpDataSenderTest, ASilentServerGivesFailureWithItsTextAndSendingStops) {
  Faults faults;
  faults.silent = true;
  ASSERT_TRUE(peers_->media().SetFaults(faults));
  ASSERT_TRUE(sender_->Start(Params(), false));
  // The engine gives up connecting after its connect timeout.
  ASSERT_TRUE(RunUntil([this] { return !handler_.calls.empty(); }, 30000));
  ASSERT_EQ(handler_.calls.size(), 1u);
  EXPECT_EQ(handler_.calls[0], "error 104 网络错误导致直播中断,错误码:104");
  EXPECT_FALSE(rtp_->sending());
  sender_->SendAudio(AudioUnit(0));
  sender_->SendVideo(VideoUnit(0, 100, true), nullptr);
  loop_.RunUntilIdle();
  EXPECT_TRUE(Received().empty());
}

TEST_F(RtpDataSenderTest, EventsAfterAFailureStopSendingAndUnknownCodesAreOnlyLogged) {
  ASSERT_TRUE(StartAndLive());
  handler_.calls.clear();
  for (unsigned code : {100u, 102u, 103u, 0u, 99u, 105u, 1000u, 0xffffffffu})
    rtp_->OnNetCallback(code);
  EXPECT_TRUE(handler_.calls.empty());
  EXPECT_TRUE(rtp_->sending());
  // A failure through the engine's own callback, from another thread.
  std::thread([] { RTPDataSenderImpl::OnProcessLiveStatus(nullptr, 104, nullptr); }).join();
  ASSERT_TRUE(RunUntil([this] { return !rtp_->sending(); }, kEventWaitMs));
  EXPECT_EQ(handler_.calls,
            std::vector<std::string>{"error 104 网络错误导致直播中断,错误码:104"});
  const size_t before = Received().size();
  sender_->SendAudio(AudioUnit(1000));
  sender_->SendVideo(VideoUnit(1000, 100, true), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Received().size(), before) << "frames after 104 reached the engine";
}

// The page may start the live while the encoder is still waiting for its first picture: the
// header that comes later still gives the engine its picture size, and video flows.
TEST_F(RtpDataSenderTest, AHeaderAfterTheStartStillLetsVideoThrough) {
  ASSERT_TRUE(sender_->Start(Params(), false));
  ASSERT_TRUE(RunUntil([this] { return rtp_->sending(); }, kEventWaitMs));
  sender_->SendVideoHeader(VideoCaptureParams(640, 360, 25, PIXEL_FORMAT_I420), VideoHeader(),
                           800);
  for (int i = 0; i < 5; ++i)
    sender_->SendVideo(VideoUnit(i * 40, 300, i == 0), nullptr);
  EXPECT_EQ(WaitForMedia(5, 0).pictures.size(), 5u);
}

TEST_F(RtpDataSenderTest, StopEndsTheLiveAndAStartAfterItLivesAgain) {
  ASSERT_TRUE(StartAndLive());
  sender_->Stop();
  EXPECT_FALSE(rtp_->sending());
  bool advice = true;
  sender_->SendVideo(VideoUnit(0, 100, true), &advice);
  EXPECT_FALSE(advice) << "no adapter: no advice";
  EXPECT_FALSE(sender_->IsDropVideo());
  int32_t first = 5;
  int32_t second = 85;
  EXPECT_FLOAT_EQ(sender_->GetSendSpeed(&first, &second), 0.0f);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 85);
  handler_.calls.clear();
  ASSERT_TRUE(StartAndLive());
  EXPECT_EQ(handler_.calls, (std::vector<std::string>{"started", "upload 1000 []"}));
  int32_t loss = -1;
  int32_t grade = -1;
  sender_->GetSendSpeed(&loss, &grade);
  EXPECT_EQ(loss, 0);
  EXPECT_EQ(grade, 100);
}

// A stop comes while pictures and sound still wait on the send thread (a busy machine): they
// reach the live before it ends, so every frame the sender counts as sent is on the wire.
TEST_F(RtpDataSenderTest, WhatWaitsOnTheSendThreadAtTheStopStillReachesTheServer) {
  ASSERT_TRUE(StartAndLive());
  constexpr int kPictures = 20;
  constexpr int kSounds = 60;
  for (int i = 0; i < kSounds; ++i) {
    if (i < kPictures)
      sender_->SendVideo(VideoUnit(i * 66, 400, i == 0), nullptr);
    sender_->SendAudio(AudioUnit(i * 23));
  }
  sender_->Stop();
  EXPECT_EQ(rtp_->pictures_sent(), kPictures);
  EXPECT_EQ(rtp_->audio_frames_sent(), kSounds);
  const Arrivals arrived = WaitForMedia(kPictures, kSounds);
  EXPECT_EQ(arrived.pictures.size(), static_cast<size_t>(kPictures));
  EXPECT_EQ(arrived.audio, kSounds);
}

// The page starts again while live: the road restarts as a stop and a start would (a new
// engine session, which announces itself), and an event of the old session still on its way
// (here a failure) reaches neither the new live nor the page. On each live the server's first
// picture is a key picture: the inter pictures encoded before it are not sent.
TEST_F(RtpDataSenderTest, AStartWhileLiveRestartsTheLiveAndEachLiveOpensAtAKeyPicture) {
  int key_requests = 0;
  sender_->set_key_picture_request(base::Bind(&CountCall, &key_requests));
  ASSERT_TRUE(StartAndLive());
  EXPECT_EQ(key_requests, 1) << "a living session asks the encoder for a key picture";
  // Per live: the video packets the server got of it, in arrival order.
  std::vector<std::vector<PacketRecord>> lives;
  for (int live = 0; live < 2; ++live) {
    SCOPED_TRACE(live);
    const int64_t base = live * 10000;
    // The encoder's pictures since the capture's last key picture come first.
    for (int i = 0; i < 3; ++i) {
      sender_->SendVideo(VideoUnit(base + i * 40, 300, false), nullptr);
      sender_->SendAudio(AudioUnit(base + i * 40));
    }
    for (int i = 3; i < 6; ++i)
      sender_->SendVideo(VideoUnit(base + i * 40, 300, i == 3), nullptr);
    ASSERT_TRUE(RunUntil([this] { return rtp_->pictures_sent() == 3; }, kEventWaitMs))
        << rtp_->pictures_sent();
    EXPECT_EQ(rtp_->audio_frames_sent(), 3);
    // The server has this live's pictures when a stream identifier it had not seen has three.
    std::vector<PacketRecord> video;
    ASSERT_TRUE(RunUntil(
        [&] {
          video.clear();
          std::set<uint32_t> pictures;
          for (const PacketRecord& packet : Received()) {
            const bool earlier = !lives.empty() && packet.ssrc == lives[0].front().ssrc;
            if (packet.payload_type != 96 || earlier)
              continue;
            video.push_back(packet);
            pictures.insert(packet.rtp_timestamp);
          }
          return pictures.size() == 3;
        },
        kEventWaitMs));
    EXPECT_TRUE(CarriesKeyPicture(video.front())) << "the live's first picture is a key";
    lives.push_back(video);
    if (live == 1)
      break;

    // An event of the first session, posted from the engine's thread, still waits on this
    // thread's loop when the page starts again.
    std::thread([] { RTPDataSenderImpl::OnProcessLiveStatus(nullptr, 104, "stale"); }).join();
    handler_.calls.clear();
    ASSERT_TRUE(sender_->Start(Params(), false));
    EXPECT_FALSE(rtp_->sending()) << "the new session has not announced itself yet";
    EXPECT_EQ(rtp_->pictures_sent(), 0);
    ASSERT_TRUE(RunUntil([this] { return rtp_->sending(); }, kEventWaitMs));
    EXPECT_EQ(handler_.calls, (std::vector<std::string>{"started", "upload 1000 []"}));
  }
  EXPECT_NE(lives[0].front().ssrc, lives[1].front().ssrc) << "one engine session per live";
  EXPECT_EQ(key_requests, 2);
  loop_.RunUntilIdle();
  EXPECT_TRUE(rtp_->sending());
  EXPECT_EQ(handler_.calls, (std::vector<std::string>{"started", "upload 1000 []"}));
}

// Once the engine reconnected (103) the server has lost the outage's pictures: the pictures go
// on from the next key picture, which the encoder is asked for.
TEST_F(RtpDataSenderTest, AfterTheEngineReconnectedPicturesGoOnFromAKeyPicture) {
  int key_requests = 0;
  sender_->set_key_picture_request(base::Bind(&CountCall, &key_requests));
  ASSERT_TRUE(StartAndLive());
  for (int i = 0; i < 3; ++i)
    sender_->SendVideo(VideoUnit(i * 40, 300, i == 0), nullptr);
  ASSERT_TRUE(RunUntil([this] { return rtp_->pictures_sent() == 3; }, kEventWaitMs));
  rtp_->OnNetCallback(102);
  EXPECT_EQ(key_requests, 1);
  rtp_->OnNetCallback(103);
  EXPECT_EQ(key_requests, 2);
  for (int i = 3; i < 8; ++i)
    sender_->SendVideo(VideoUnit(i * 40, 300, i == 5), nullptr);
  ASSERT_TRUE(RunUntil([this] { return rtp_->pictures_sent() == 6; }, kEventWaitMs))
      << rtp_->pictures_sent();
  std::set<uint32_t> pictures = WaitForMedia(6, 0).pictures;
  EXPECT_EQ(pictures.size(), 6u);
  // 90 kHz: the three pictures before the reconnection, then the key picture at 200 ms on.
  EXPECT_EQ(std::vector<uint32_t>(pictures.begin(), pictures.end()),
            (std::vector<uint32_t>{0, 40 * 90, 80 * 90, 200 * 90, 240 * 90, 280 * 90}));
}

// A live that goes on through a new capture keeps its engine session: the new capture's
// pictures go on in the same stream (one stream identifier, the sequence numbers going on, the
// times going on though the capture's own begin at 0) from its first key picture on, which
// carries its parameter sets; pictures of the capture before that come late are not sent. A
// session that gave up carries no new capture.
TEST_F(RtpDataSenderTest, ALaterCaptureGoesOnInTheSameStreamFromItsKeyPicture) {
  int key_requests = 0;
  sender_->set_key_picture_request(base::Bind(&CountCall, &key_requests));
  ASSERT_TRUE(StartAndLive());
  EXPECT_TRUE(sender_->CarriesNewCaptureOf(kProtocolRtp));
  EXPECT_FALSE(sender_->CarriesNewCaptureOf(kProtocolFlv));
  auto unit = [](uint32_t capture, int64_t ms, bool key) {
    VideoEncodeData data = VideoUnit(ms, 300, key);
    data.capture_session = capture;
    return data;
  };
  auto sound = [](uint32_t capture, int64_t ms) {
    AudioEncodeData data = AudioUnit(ms);
    data.capture_session = capture;
    return data;
  };
  for (int i = 0; i < 5; ++i) {
    sender_->SendVideo(unit(1, 1000 + i * 40, i == 0), nullptr);
    sender_->SendAudio(sound(1, 1000 + i * 40));
  }
  ASSERT_TRUE(RunUntil([this] { return rtp_->pictures_sent() == 5; }, kEventWaitMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  loop_.RunUntilIdle();
  EXPECT_EQ(key_requests, 1);

  // The new capture: another format, its times from 0, two pictures before its key picture.
  VideoHeader header;
  header.capture_session = 2;
  sender_->SendVideoHeader(VideoCaptureParams(320, 240, 25, PIXEL_FORMAT_I420), header, 800);
  sender_->SendAudio(sound(2, 0));
  sender_->SendVideo(unit(2, 0, false), nullptr);
  sender_->SendVideo(unit(2, 40, false), nullptr);
  EXPECT_EQ(key_requests, 2) << "the new capture is asked for a key picture";
  for (int i = 2; i < 6; ++i) {
    sender_->SendVideo(unit(2, i * 40, i == 2), nullptr);
    sender_->SendAudio(sound(2, i * 40));
    if (i == 3)
      sender_->SendVideo(unit(1, 1200, false), nullptr);  // Late: not sent.
  }
  ASSERT_TRUE(RunUntil([this] { return rtp_->pictures_sent() == 9; }, kEventWaitMs))
      << rtp_->pictures_sent();
  const Arrivals arrived = WaitForMedia(9, 10);
  EXPECT_EQ(arrived.pictures.size(), 9u);
  EXPECT_EQ(rtp_->pictures_sent(), 9);
  EXPECT_EQ(rtp_->audio_frames_sent(), 10);

  std::vector<PacketRecord> video;
  for (const PacketRecord& packet : Received()) {
    if (packet.payload_type == 96)
      video.push_back(packet);
  }
  ASSERT_FALSE(video.empty());
  std::vector<uint32_t> picture_times;
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(video[i].ssrc, video.front().ssrc) << "one stream";
    if (i > 0) {
      EXPECT_EQ(static_cast<uint16_t>(video[i].rtp_seq - video[i - 1].rtp_seq), 1)
          << "the sequence numbers go on";
    }
    if (picture_times.empty() || picture_times.back() != video[i].rtp_timestamp) {
      if (picture_times.size() == 5) {
        EXPECT_TRUE(CarriesKeyPicture(video[i])) << "the new capture opens at its key picture";
      }
      picture_times.push_back(video[i].rtp_timestamp);
    }
  }
  ASSERT_EQ(picture_times.size(), 9u);
  for (size_t i = 1; i < picture_times.size(); ++i)
    EXPECT_GT(static_cast<int32_t>(picture_times[i] - picture_times[i - 1]), 0) << i;
  // 90 kHz: the new capture's pictures keep their 40 ms spacing, and come at least the 200 ms
  // the test waited after the last picture of the one before.
  EXPECT_EQ(picture_times[6] - picture_times[5], 40u * 90);
  EXPECT_GE(picture_times[5] - picture_times[4], 200u * 90);

  rtp_->OnNetCallback(104);
  EXPECT_FALSE(sender_->CarriesNewCaptureOf(kProtocolRtp)) << "the session gave up";
  sender_->Stop();
  EXPECT_FALSE(sender_->CarriesNewCaptureOf(kProtocolRtp));
}

// The engine's event thread keeps reporting while senders are made and destroyed on the main
// thread: an event never reaches a destroyed sender (TSan runs this too).
TEST_F(RtpDataSenderTest, EventsRacingTheSendersDestructionFindNoSender) {
  rtp_ = nullptr;
  sender_ = nullptr;
  std::atomic<bool> stop{false};
  std::thread engine([&stop] {
    for (int i = 0; i < 100000 && !stop.load(); ++i)
      RTPDataSenderImpl::OnProcessLiveStatus(nullptr, i % 2 ? 101u : 104u, "text");
  });
  for (int round = 0; round < 50; ++round) {
    RecordingHandler handler;
    {
      scoped_refptr<DataSender> sender = DataSender::Create(&handler, kProtocolRtp);
      loop_.RunUntilIdle();
    }
    // Events posted for the destroyed sender run now and must find nothing.
    loop_.RunUntilIdle();
  }
  stop.store(true);
  engine.join();
  loop_.RunUntilIdle();
}

}  // namespace
}  // namespace media
