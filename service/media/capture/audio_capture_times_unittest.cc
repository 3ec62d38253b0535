// Microphone audio on its way to both publishing roads: buffers that reach the service in
// bursts (a held-up capture thread hands over what waited), stamped by the audio capture clock
// as the microphone's sink stamps them, go through the capture router and the encode context
// with the real encoders of each road. Every AAC frame's time rises strictly: capture-clock
// microseconds on the service's own road, milliseconds since the capture's first unit on the
// RTP road (the engine library's encoders from the stand-in libcindral.so beside this
// program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "service/media/base/audio_capture_clock.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/capture/capture_dispatch_router.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/encoder/test/encode_loop_drain.h"

namespace media {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = 480;  // 10 ms
constexpr int64_t kBufferUs = 10000;
constexpr int kBuffers = 300;
constexpr int64_t kFirstCaptureUs = 7'000'000;

class AudioTimesObserver final : public EncodeObserver {
 public:
  void OnAudioEncodeCompleted(const AudioEncodeData& data) override {
    // A record's frames all take its time.
    for (size_t i = 0; i < data.frames.size(); ++i) frame_times.push_back(data.timestamp);
  }
  std::vector<int64_t> frame_times;
};

// When the buffers reach the service: on time, except that every seventh is held back 35 ms
// and the next ones wait behind it, so that three or four come together.
std::vector<int64_t> DeliveryTimes() {
  std::vector<int64_t> delivered;
  int64_t last = 0;
  for (int i = 0; i < kBuffers; ++i) {
    const int64_t captured_end = kFirstCaptureUs + (i + 1) * kBufferUs;
    last = std::max(last, captured_end + (i % 7 == 0 ? 35000 : 0));
    delivered.push_back(last);
  }
  return delivered;
}

::testing::AssertionResult RiseStrictly(const std::vector<int64_t>& times) {
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1])
      return ::testing::AssertionFailure() << "frame " << i << " at " << times[i] << " after "
                                           << times[i - 1];
  }
  return ::testing::AssertionSuccess();
}

std::vector<int64_t> EncodedFrameTimes(int32_t protocol) {
  base::MessageLoop loop;
  LocalProfile::GetInstance()->SetProtocol(protocol);
  CaptureDispatchRouter router(nullptr);
  EncodeContext context;
  EXPECT_TRUE(context.StartThread());
  AudioTimesObserver observer;
  context.AddObserver(&observer);
  router.AddObserver(&context);

  AudioParameters format;
  format.Reset(CHANNEL_LAYOUT_STEREO, kChannels, kRate, 16, kFrames);
  router.OnCaptureStarted();
  router.OnAudioInitialized(format);
  const int bytes = kFrames * kChannels * 2;
  AudioCaptureClock clock(kRate, kChannels * 2);
  for (int64_t delivered : DeliveryTimes()) {
    AudioCaptureData packet;
    packet.data = Buffer::Create(bytes);
    std::fill(packet.data->data(), packet.data->data() + bytes, 0);
    // As the sink does: the clock puts a buffer at its arrival less its duration.
    packet.timestamp = clock.Stamp(base::TimeTicks::FromInternalValue(delivered - kBufferUs),
                                   bytes).ToInternalValue();
    router.OnAudioReceived(packet);
  }
  router.OnCaptureStopped();
  test::DrainThrough(context.encode_loop());
  context.RemoveObserver(&observer);
  LocalProfile::GetInstance()->SetProtocol(kProtocolFlv);
  return observer.frame_times;
}

TEST(AudioCaptureTimesTest, BurstsOfMicrophoneBuffersGiveRisingTimesOnBothRoads) {
  // The arrival times alone would repeat.
  std::vector<int64_t> delivered = DeliveryTimes();
  EXPECT_LT(std::unique(delivered.begin(), delivered.end()) - delivered.begin(), kBuffers);

  // 3 s of sound make about 140 AAC frames of 1024 samples.
  const std::vector<int64_t> own_road = EncodedFrameTimes(kProtocolFlv);
  ASSERT_GT(own_road.size(), 120u);
  EXPECT_TRUE(RiseStrictly(own_road));
  // Capture-clock microseconds, within the span the buffers were captured in.
  EXPECT_GE(own_road.front(), kFirstCaptureUs);
  EXPECT_LE(own_road.back(), kFirstCaptureUs + kBuffers * kBufferUs);
  // In the whole milliseconds of an FLV tag too.
  std::vector<int64_t> own_road_ms;
  for (int64_t us : own_road) own_road_ms.push_back(us / 1000);
  EXPECT_TRUE(RiseStrictly(own_road_ms));

  // The engine library's encoder makes a frame of every 2048 samples.
  const std::vector<int64_t> rtp_road = EncodedFrameTimes(kProtocolRtp);
  ASSERT_GT(rtp_road.size(), 60u);
  EXPECT_TRUE(RiseStrictly(rtp_road));
  // Milliseconds since the capture's first unit.
  EXPECT_GE(rtp_road.front(), 0);
  EXPECT_LE(rtp_road.back(), kBuffers * kBufferUs / 1000);
}

}  // namespace
}  // namespace media
