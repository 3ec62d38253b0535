// The encode context with the real encoders of both roads (x264 and the AAC encoder; the engine
// library's encoders from the stand-in libcindral.so beside this program), fed with generated
// pictures and tones on a main loop of its own.
#include "service/media/encoder/encode_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/test/encode_loop_drain.h"
#include "service/media/encoder/test/encoder_test_support.h"
#include "service/media/encoder/test/held_video_encoder.h"
#include "service/media/encoder/test/wake_counting_pump.h"

namespace media {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kPacketFrames = 441;  // 10 ms.

class RecordingObserver final : public EncodeObserver {
 public:
  void OnVideoEncodeHeader(const VideoCaptureParams& params, const VideoHeader& header,
                           int32_t bit_rate) override {
    video_headers.push_back(params);
    last_video_header = header;
    video_bit_rate = bit_rate;
  }
  void OnVideoEncodeCompleted(const VideoEncodeData& data) override { video.push_back(data); }
  void OnAudioEncodeHeader(const AudioParameters& /*params*/, const AudioHeader& header) override {
    audio_headers.push_back(header);
  }
  void OnAudioEncodeCompleted(const AudioEncodeData& data) override { audio.push_back(data); }

  std::vector<VideoCaptureParams> video_headers;
  VideoHeader last_video_header;
  int32_t video_bit_rate = 0;
  std::vector<VideoEncodeData> video;
  std::vector<AudioHeader> audio_headers;
  std::vector<AudioEncodeData> audio;
};

// `Loop` is the main loop the context is made on.
template <typename Loop>
class EncodeContextFixture : public ::testing::Test {
 protected:
  EncodeContextFixture()
      : EncodeContextFixture(EncodeContext::DefaultEncoderMakers(), Unbounded()) {}
  EncodeContextFixture(EncodeContext::EncoderMakers makers, const EncodeBacklog::Limits& limits)
      : context_(std::move(makers), limits) {}

  // The tests hand over seconds of capture at once, far faster than the capture would: the
  // backlog's bound, made for real time, is out of their way.
  static EncodeBacklog::Limits Unbounded() {
    EncodeBacklog::Limits limits;
    limits.picture_span = limits.audio_span = base::TimeDelta::FromHours(1);
    limits.max_pictures = limits.max_audio_packets = 1000000;
    return limits;
  }

  void SetUp() override {
    ASSERT_TRUE(context_.StartThread());
    context_.AddObserver(&observer_);
  }
  void TearDown() override {
    context_.RemoveObserver(&observer_);
    LocalProfile::GetInstance()->SetProtocol(kProtocolFlv);
  }

  void StartCapture(int32_t protocol, int32_t audio_delay_ms = 0, int keyframe_interval = 10) {
    LocalProfile::GetInstance()->SetProtocol(protocol);
    VideoEncodeParams encode;
    encode.keyframe_interval = keyframe_interval;
    encode.bit_rate = 600;
    context_.SetVideoEncodeParams(encode);
    context_.OnCaptureStarted();
    context_.OnVideoInitialized(VideoCaptureParams(kWidth, kHeight, 25, PIXEL_FORMAT_I420));
    AudioParameters audio;
    audio.Reset(CHANNEL_LAYOUT_STEREO, kChannels, kRate, 16, kPacketFrames);
    audio.set_delay(audio_delay_ms);
    context_.OnAudioInitialized(audio);
  }

  // Pictures every 40 ms of the capture clock, from `first_us`.
  void FeedPictures(int count, int64_t first_us, int first_index = 0) {
    for (int i = 0; i < count; ++i) {
      VideoCaptureData picture;
      picture.data = test::TestPicture(kWidth, kHeight, first_index + i);
      picture.timestamp = first_us + static_cast<int64_t>(i) * 40000;
      context_.OnVideoReceived(picture);
    }
  }
  void FeedTone(int packets, int64_t first_us, int first_index = 0) {
    for (int i = first_index; i < first_index + packets; ++i) {
      AudioCaptureData packet;
      packet.data = test::ToBuffer(test::TonePcm(kPacketFrames, kChannels, 16, 440.0, kRate,
                                                 static_cast<int64_t>(i) * kPacketFrames));
      packet.timestamp = first_us + static_cast<int64_t>(i) * 10000;
      packet.level = 0.25;
      context_.OnAudioReceived(packet);
    }
  }
  void Drain() { test::DrainThrough(context_.encode_loop()); }
  // The encode thread has run what was given to it; what it posted here has not run.
  void WaitForEncodeThread() {
    base::WaitableEvent done(false, false);
    context_.encode_loop()->PostTask(
        FROM_HERE, base::Bind(&base::WaitableEvent::Signal, base::Unretained(&done)));
    done.Wait();
  }

  Loop loop_;
  EncodeContext context_;
  RecordingObserver observer_;
};

using EncodeContextTest = EncodeContextFixture<base::MessageLoop>;

TEST_F(EncodeContextTest, RtpRoadPassesEveryUnitInMillisecondsAndIgnoresTheDropLevel) {
  StartCapture(kProtocolRtp);
  context_.SetFrameDropLevel(91);
  FeedPictures(20, 5000000);
  FeedTone(20, 5000000);
  Drain();
  ASSERT_EQ(observer_.video_headers.size(), 1u);
  EXPECT_EQ(observer_.video_bit_rate, 600);
  ASSERT_EQ(observer_.video.size(), 20u);
  for (size_t i = 0; i < observer_.video.size(); ++i) {
    EXPECT_EQ(observer_.video[i].timestamp, static_cast<int64_t>(i) * 40) << i;
    EXPECT_FALSE(observer_.video[i].units.empty()) << i;
  }
  EXPECT_TRUE(observer_.video[0].key_frame);
  ASSERT_EQ(observer_.audio.size(), 20u);
  for (size_t i = 0; i < observer_.audio.size(); ++i) {
    EXPECT_EQ(observer_.audio[i].timestamp, static_cast<int64_t>(i) * 10) << i;
    EXPECT_DOUBLE_EQ(observer_.audio[i].level, 0.25);
  }
  EXPECT_TRUE(context_.encoder_statistics().has_encoder());
}

// The time base restarts at every capture stop on the encode thread itself, after the stopped
// capture's queued pictures: the next capture's times start near 0 again.
TEST_F(EncodeContextTest, RtpRoadTimesRestartNearZeroAtEachCapture) {
  StartCapture(kProtocolRtp);
  FeedPictures(30, 1000000);
  context_.OnCaptureStopped();
  Drain();  // told before the next capture begins
  StartCapture(kProtocolRtp);
  FeedPictures(5, 90000000);
  Drain();
  ASSERT_EQ(observer_.video_headers.size(), 2u);
  ASSERT_EQ(observer_.video.size(), 35u);
  EXPECT_EQ(observer_.video[29].timestamp, 29 * 40);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(observer_.video[30 + i].timestamp, i * 40) << i;
  EXPECT_TRUE(context_.encoder_statistics().has_encoder());
}

// x264 answers pictures late with two threads; each record keeps the capture time of its own
// input, in order.
TEST_F(EncodeContextTest, PrivateRoadRecordsCarryTheirOwnInputsCaptureTime) {
  StartCapture(kProtocolFlv);
  FeedPictures(40, 123456789);
  Drain();
  ASSERT_EQ(observer_.video_headers.size(), 1u);
  ASSERT_NE(observer_.last_video_header.sps, nullptr);
  ASSERT_GT(observer_.video.size(), 30u) << "x264 holds back only its thread delay";
  for (size_t i = 0; i < observer_.video.size(); ++i)
    EXPECT_EQ(observer_.video[i].timestamp, 123456789 + static_cast<int64_t>(i) * 40000) << i;
}

TEST_F(EncodeContextTest, PrivateRoadDropLevelTwoCutsEverySecondGroupToItsKeyFrame) {
  StartCapture(kProtocolFlv, 0, 5);
  context_.SetFrameDropLevel(2);
  FeedPictures(60, 0);
  Drain();
  // Key frames every 5 pictures: groups with an even key-frame count keep only their key.
  int64_t key_frames = 0;
  for (const VideoEncodeData& record : observer_.video) {
    if (record.key_frame)
      ++key_frames;
    else
      EXPECT_EQ(key_frames % 2, 1) << "a non-key picture of an even group at " << record.timestamp;
  }
  EXPECT_GE(key_frames, 10);
  EXPECT_LT(observer_.video.size(), 45u);
}

// The counts of each capture are logged when its encoders close: every picture that arrived,
// and those handed on (here the drop level keeps only some), then they start again from 0.
TEST_F(EncodeContextTest, EachCaptureLogsThePicturesItGotAndHandedOn) {
  base::ScopedLogCapture log;
  StartCapture(kProtocolFlv, 0, 5);
  context_.SetFrameDropLevel(2);
  FeedPictures(40, 0);
  context_.OnVideoReceived(VideoCaptureData());  // arrives, but no encoder can read it
  Drain();
  context_.OnCaptureStopped();
  Drain();
  const size_t handed_on = observer_.video.size();
  ASSERT_GT(handed_on, 0u);
  ASSERT_LT(handed_on, 40u);
  EXPECT_EQ(log.Count("Encoders closed: 41 pictures captured, " + std::to_string(handed_on) +
                      " encoded and handed on"), 1u);

  StartCapture(kProtocolRtp);
  FeedPictures(7, 0);
  Drain();
  context_.OnCaptureStopped();
  Drain();
  EXPECT_EQ(observer_.video.size() - handed_on, 7u);
  EXPECT_EQ(log.Count("Encoders closed: 7 pictures captured, 7 encoded and handed on"), 1u);
  context_.OnCaptureStopped();  // nothing arrived since: no line
  Drain();
  EXPECT_EQ(log.Count("Encoders closed:"), 2u);
}

// A publisher that begins asks for a key picture: the running capture's x264 makes the next
// picture one. The engine library's encoder cannot be asked and keeps its own interval.
TEST_F(EncodeContextTest, AKeyPictureAskedForReachesTheRunningEncoder) {
  for (int32_t protocol : {kProtocolFlv, kProtocolRtp}) {
    SCOPED_TRACE(protocol);
    observer_.video.clear();
    StartCapture(protocol, 0, 50);
    FeedPictures(13, 0);
    Drain();  // the asker has had the first key picture
    context_.RequestKeyPicture();
    FeedPictures(12, 13 * 40000, 13);
    Drain();
    context_.OnCaptureStopped();
    Drain();
    std::vector<size_t> keys;
    for (size_t i = 0; i < observer_.video.size(); ++i) {
      if (observer_.video[i].key_frame)
        keys.push_back(i);
    }
    // The engine library's encoder makes a key picture every second (25 pictures).
    EXPECT_EQ(keys, protocol == kProtocolFlv ? (std::vector<size_t>{0, 13})
                                              : (std::vector<size_t>{0}));
  }
  // Without a running thread the request goes nowhere.
  EncodeContext idle;
  idle.RequestKeyPicture();
}

// A key picture on its way answers a request: asked before the new encoder's first picture
// came out, or while a key picture was handed on that the asker had not been told of yet (a
// recording's first sound and the sender's header block, right at a capture's start), the
// encoder makes none more. Asked again once the asker has had it, it does.
TEST_F(EncodeContextTest, AKeyPictureOnItsWayAnswersTheRequest) {
  StartCapture(kProtocolFlv, 0, 50);
  context_.RequestKeyPicture();  // before any picture
  FeedPictures(3, 0);
  context_.RequestKeyPicture();  // the first picture, a key one, is not told yet
  FeedPictures(10, 3 * 40000, 3);
  WaitForEncodeThread();  // handed on, not yet told
  context_.RequestKeyPicture();
  FeedPictures(5, 13 * 40000, 13);
  Drain();
  context_.RequestKeyPicture();  // told of all: a key picture is asked for
  FeedPictures(8, 18 * 40000, 18);  // past x264's thread delay
  context_.OnCaptureStopped();
  Drain();
  std::vector<int64_t> keys;
  for (const VideoEncodeData& picture : observer_.video) {
    if (picture.key_frame)
      keys.push_back(picture.timestamp / 40000);
  }
  EXPECT_EQ(keys, (std::vector<int64_t>{0, 18}));
}

TEST_F(EncodeContextTest, PrivateRoadLevelAboveNinetyStopsVideoWhileAudioFlows) {
  StartCapture(kProtocolFlv);
  context_.SetFrameDropLevel(91);
  FeedPictures(30, 0);
  FeedTone(30, 0);
  Drain();
  EXPECT_TRUE(observer_.video.empty());
  EXPECT_EQ(observer_.audio.size(), 30u);
  ASSERT_EQ(observer_.audio_headers.size(), 1u);
  size_t frames = 0;
  for (const AudioEncodeData& record : observer_.audio)
    frames += record.frames.size();
  EXPECT_GT(frames, 5u) << "300 ms of tone make AAC frames";
}

TEST_F(EncodeContextTest, AudioDelayShiftsThePacketsFromTheEleventhOn) {
  StartCapture(kProtocolFlv, 200);
  FeedTone(25, 1000000);
  Drain();
  ASSERT_EQ(observer_.audio.size(), 25u);
  for (size_t i = 0; i < observer_.audio.size(); ++i) {
    const int64_t capture = 1000000 + static_cast<int64_t>(i) * 10000;
    EXPECT_EQ(observer_.audio[i].timestamp, i < 10 ? capture : capture + 200000) << i;
  }
}

// The audio delay belongs to each capture: a second capture keeps the times of its own first
// ten packets too, and shifts from its eleventh on.
TEST_F(EncodeContextTest, AudioDelayShiftsFromTheEleventhPacketOfEveryCapture) {
  for (const int64_t first_us : {1000000, 9000000}) {
    StartCapture(kProtocolFlv, 200);
    FeedTone(25, first_us);
    context_.OnCaptureStopped();
    Drain();
  }
  ASSERT_EQ(observer_.audio.size(), 50u);
  for (size_t i = 0; i < observer_.audio.size(); ++i) {
    const size_t in_capture = i % 25;
    const int64_t capture = (i < 25 ? 1000000 : 9000000) + static_cast<int64_t>(in_capture) * 10000;
    EXPECT_EQ(observer_.audio[i].timestamp, in_capture < 10 ? capture : capture + 200000) << i;
  }
}

// Every header and record says which capture made it, and the observers hear only of the
// capture begun last. A capture stopped with pictures and sound still waiting for the encoder
// has them encoded after the next capture started: on both roads that tail (of another time
// base) reaches no observer, nor do the stopped capture's headers when it was stopped before
// they came out, while the next capture's headers and records all do.
TEST_F(EncodeContextTest, TheObserversHearOnlyOfTheCaptureBegunLast) {
  for (int32_t protocol : {kProtocolRtp, kProtocolFlv}) {
    SCOPED_TRACE(protocol);
    observer_ = RecordingObserver();
    const uint32_t first = context_.capture_session() + 1;
    StartCapture(protocol);
    EXPECT_EQ(context_.capture_session(), first);
    FeedPictures(10, 1000000);
    FeedTone(10, 1000000);
    Drain();
    const size_t told_pictures = observer_.video.size();
    const size_t told_sound = observer_.audio.size();
    ASSERT_GT(told_pictures, 0u);
    FeedPictures(20, 1400000, 10);  // the tail
    FeedTone(20, 1100000);
    context_.OnCaptureStopped();
    StartCapture(protocol);  // its headers behind the tail
    context_.OnCaptureStopped();
    StartCapture(protocol);  // and again, at once
    EXPECT_EQ(context_.capture_session(), first + 2);
    FeedPictures(15, 90000000);
    FeedTone(15, 90000000);
    context_.OnCaptureStopped();
    Drain();
    std::vector<uint32_t> header_sessions;
    for (const AudioHeader& header : observer_.audio_headers)
      header_sessions.push_back(header.capture_session);
    EXPECT_EQ(header_sessions, (std::vector<uint32_t>{first, first + 2}));
    ASSERT_EQ(observer_.video_headers.size(), 2u);
    EXPECT_EQ(observer_.last_video_header.capture_session, first + 2);
    ASSERT_GT(observer_.video.size(), told_pictures);
    for (size_t i = 0; i < observer_.video.size(); ++i) {
      EXPECT_EQ(observer_.video[i].capture_session, i < told_pictures ? first : first + 2) << i;
      // The last capture's times: its own base on the RTP road, its capture clock on the other.
      if (i >= told_pictures) {
        EXPECT_GE(observer_.video[i].timestamp, protocol == kProtocolRtp ? 0 : 90000000) << i;
      }
    }
    ASSERT_EQ(observer_.audio.size(), told_sound + 15);
    for (size_t i = 0; i < observer_.audio.size(); ++i)
      EXPECT_EQ(observer_.audio[i].capture_session, i < told_sound ? first : first + 2) << i;
  }
}

TEST_F(EncodeContextTest, AFormatWithoutFrameRateMakesNoEncoderAndNoHeader) {
  LocalProfile::GetInstance()->SetProtocol(kProtocolFlv);
  context_.OnCaptureStarted();
  context_.OnVideoInitialized(VideoCaptureParams(kWidth, kHeight, 0, PIXEL_FORMAT_I420));
  FeedPictures(10, 0);
  Drain();
  EXPECT_TRUE(observer_.video_headers.empty());
  EXPECT_TRUE(observer_.video.empty());
  EXPECT_FALSE(context_.encoder_statistics().has_encoder());
}

TEST_F(EncodeContextTest, PicturesThatDoNotFitTheEncoderAreDropped) {
  StartCapture(kProtocolFlv);
  VideoCaptureData empty;
  context_.OnVideoReceived(empty);
  VideoCaptureData huge;
  huge.data = Buffer::Create(kWidth * kHeight * 2);
  context_.OnVideoReceived(huge);
  FeedPictures(30, 0);
  Drain();
  ASSERT_FALSE(observer_.video.empty());
  // The dropped ones took no place in the encoder's counting: times still match.
  EXPECT_EQ(observer_.video[0].timestamp, 0);
  EXPECT_EQ(observer_.video[1].timestamp, 40000);
}

// The encoder held back: every picture waits at a gate the test opens. The encoders share the
// gate, so it outlives the context whatever order the fixture goes in.
// The main loop counts the wake-ups the encode thread's posts ask for, and runs its tasks only
// when the test says so.
class EncodeContextWakeTest : public EncodeContextFixture<test::WakeCountingLoop> {
 protected:
  // Returns once the encode thread has run everything given to it so far.
  void WaitForEncodeThread() {
    base::WaitableEvent done(false, false);
    context_.encode_loop()->PostTask(
        FROM_HERE, base::Bind(&base::WaitableEvent::Signal, base::Unretained(&done)));
    done.Wait();
  }
  test::WakeCountingPump* pump() { return loop_.pump(); }
};

// Audio records reach the observers in their place among the others, with or without AAC
// frames, but none of them wakes the main thread: the capture's own posts do that. An encoded
// picture wakes it.
TEST_F(EncodeContextWakeTest, AudioRecordsWaitForTheMainThreadsNextWakeUp) {
  for (const int32_t protocol : {kProtocolRtp, kProtocolFlv}) {
    SCOPED_TRACE(protocol);
    observer_.audio.clear();
    observer_.video.clear();
    StartCapture(protocol);
    WaitForEncodeThread();
    pump()->RunQueued();
    ASSERT_EQ(observer_.audio_headers.size(), protocol == kProtocolRtp ? 1u : 2u);
    const int wakes_before = pump()->wakes();
    FeedTone(24, 1000000);
    WaitForEncodeThread();
    EXPECT_EQ(pump()->wakes(), wakes_before);
    EXPECT_TRUE(observer_.audio.empty());
    // x264's frame threads may hold the first pictures back a little.
    int pictures = 0;
    while (pump()->wakes() == wakes_before && pictures < 8) {
      FeedPictures(1, 1240000 + pictures * 40000, pictures);
      ++pictures;
      WaitForEncodeThread();
    }
    EXPECT_EQ(pump()->wakes(), wakes_before + 1);
    pump()->RunQueued();
    ASSERT_EQ(observer_.audio.size(), 24u);
    int with_frames = 0;
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(observer_.audio[i].timestamp,
                protocol == kProtocolRtp ? i * 10 : 1000000 + i * 10000);
      with_frames += observer_.audio[i].frames.empty() ? 0 : 1;
    }
    // Both kinds went: a frame every 2.3 (private road) or 4.6 (RTP road) packets.
    EXPECT_GE(with_frames, 3);
    EXPECT_LE(with_frames, 20);
    EXPECT_EQ(observer_.video.size(), 1u);
    context_.OnCaptureStopped();
    WaitForEncodeThread();
    pump()->RunQueued();
  }
}

class HeldEncoderTest : public EncodeContextTest {
 protected:
  HeldEncoderTest() : HeldEncoderTest(std::make_shared<test::PictureGate>()) {}
  void TearDown() override {
    gate_->Open();  // a failed test must not leave the encode thread waiting
    EncodeContextTest::TearDown();
  }

  // Waits, bounded, until the encoder holds a picture.
  bool EncoderHolds(int pictures) {
    for (int i = 0; i < 200000 && gate_->arrivals() < pictures; ++i)
      usleep(100);
    return gate_->arrivals() >= pictures;
  }

  const std::shared_ptr<test::PictureGate> gate_;

 private:
  explicit HeldEncoderTest(std::shared_ptr<test::PictureGate> gate)
      : EncodeContextTest(Makers(gate), EncodeBacklog::Limits()), gate_(std::move(gate)) {}

  static EncodeContext::EncoderMakers Makers(std::shared_ptr<test::PictureGate> gate) {
    EncodeContext::EncoderMakers makers = EncodeContext::DefaultEncoderMakers();
    makers.video = [gate](int32_t) {
      return std::make_unique<test::HeldVideoEncoder>([gate] { gate->Pass(); });
    };
    return makers;
  }
};

// While the encoder does not answer, what waits for it stays bounded: of the pictures only
// those of the last 300 ms of capture time, the older ones dropped first and counted; audio
// up to 5 s, so that four seconds of it lose nothing, and only what lies further back goes.
// When the encoder is back it gets the newest pictures, in order.
TEST_F(HeldEncoderTest, AHeldEncoderKeepsTheNewestPicturesAndEveryAudioPacketUpToItsBound) {
  base::ScopedLogCapture log;
  StartCapture(kProtocolRtp);
  gate_->Close();
  FeedPictures(1, 0);
  ASSERT_TRUE(EncoderHolds(1));
  FeedPictures(200, 40000, 1);  // 8 s of pictures, every 40 ms
  FeedTone(400, 40000);         // 4 s of audio
  EXPECT_EQ(context_.backlog().waiting_pictures(), 8u) << "280 ms of pictures at 25 per second";
  EXPECT_EQ(context_.backlog().waiting_audio_packets(), 400u);
  EXPECT_EQ(context_.backlog().dropped_in_all().pictures, 192);
  EXPECT_EQ(context_.backlog().dropped_in_all().audio_packets, 0);
  EXPECT_EQ(log.Count("Encoder behind: 128 pictures dropped in all"), 1u);
  FeedTone(200, 4040000);  // 2 s more: the first second of audio goes
  EXPECT_EQ(context_.backlog().waiting_audio_packets(), 501u);
  EXPECT_EQ(context_.backlog().dropped_in_all().audio_packets, 99);

  gate_->Open();
  Drain();
  ASSERT_EQ(observer_.video.size(), 9u);
  EXPECT_EQ(observer_.video[0].timestamp, 0);
  for (size_t i = 1; i < observer_.video.size(); ++i)
    EXPECT_EQ(observer_.video[i].timestamp, static_cast<int64_t>(192 + i) * 40) << i;
  EXPECT_EQ(observer_.audio.size(), 501u);
  context_.OnCaptureStopped();
  Drain();
  // Every picture the capture gave counts as captured, the dropped ones too.
  EXPECT_EQ(log.Count("Encoders closed: 201 pictures captured, 9 encoded and handed on; 192 "
                      "pictures and 99 audio packets dropped behind the encoder"),
            1u);
}

// The bound is of waiting pictures, not of a capture's: an encoder that keeps up loses
// nothing, however long the capture.
TEST_F(HeldEncoderTest, AnEncoderThatKeepsUpLosesNothing) {
  StartCapture(kProtocolFlv);
  // Five pictures at a time (160 ms) as the capture delivers them, each batch worked off.
  for (int batch = 0; batch < 50; ++batch) {
    FeedPictures(5, batch * 200000, batch * 5);
    Drain();
  }
  EXPECT_EQ(observer_.video.size(), 250u);
  EXPECT_EQ(context_.backlog().dropped_in_all().pictures, 0);
}

}  // namespace
}  // namespace media
