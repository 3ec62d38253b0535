// The encode context's memory when its encoder cannot keep up. 1280 x 720 pictures at 30 a
// second and 10 ms audio packets are handed to the context in real time, as the capture
// router hands them, for --seconds; the video encoder is a stand-in that costs --encode-ms a
// picture (the audio encoder is the service's own). The same run is made twice, side by side:
// with an encoder that keeps up (1 ms a picture) and with the starved one. Each prints the
// process's resident memory every five seconds, and its verdict: the starved run's memory
// over its last four fifths grows by less than --slack-mib, and the pictures it dropped behind
// the encoder are counted.
//
// usage: starved_encoder_benchmark [--seconds=60] [--encode-ms=250] [--slack-mib=24]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "bench/process_memory.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/encoder/test/encoder_test_support.h"
#include "service/media/encoder/test/held_video_encoder.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kPacketFrames = 441;  // 10 ms
constexpr int kReportEverySeconds = 5;

struct Options {
  int seconds = 60;
  int encode_ms = 250;
  long slack_mib = 24;
};

bool ReadFlag(const char* argument, const char* name, long* value) {
  const size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
    return false;
  *value = std::strtol(argument + length + 1, nullptr, 10);
  return true;
}

class CountingObserver final : public media::EncodeObserver {
 public:
  void OnVideoEncodeCompleted(const media::VideoEncodeData& /*data*/) override { ++pictures; }
  void OnAudioEncodeCompleted(const media::AudioEncodeData& /*data*/) override { ++audio; }
  long pictures = 0;
  long audio = 0;
};

struct RunFigures {
  std::vector<long> rss_kib;  // one every kReportEverySeconds
  long pictures_in = 0;
  long pictures_out = 0;
  long audio_out = 0;
  int64_t pictures_dropped = 0;
  int64_t audio_dropped = 0;
};

// One run of `seconds` with an encoder that costs `encode_ms` a picture.
RunFigures RunContext(const char* name, int seconds, int encode_ms) {
  RunFigures figures;
  media::EncodeContext::EncoderMakers makers = media::EncodeContext::DefaultEncoderMakers();
  makers.video = [encode_ms](int32_t) {
    return std::make_unique<media::test::HeldVideoEncoder>([encode_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(encode_ms));
    });
  };
  CountingObserver observer;
  {
    media::EncodeContext context(makers);
    if (!context.StartThread())
      return figures;
    context.AddObserver(&observer);
    media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolFlv);
    context.OnCaptureStarted();
    context.OnVideoInitialized(
        media::VideoCaptureParams(kWidth, kHeight, kFrameRate, media::PIXEL_FORMAT_I420));
    media::AudioParameters audio;
    audio.Reset(media::CHANNEL_LAYOUT_STEREO, kChannels, kSampleRate, 16, kPacketFrames);
    audio.set_bit_rate(64);
    context.OnAudioInitialized(audio);

    // A few distinct pictures, handed out in turn: each hand-over holds its buffer as the
    // capture's copy would, the encoder's backlog keeps what it keeps.
    std::vector<scoped_refptr<media::Buffer>> pictures;
    for (int i = 0; i < 8; ++i)
      pictures.push_back(media::test::TestPicture(kWidth, kHeight, i));
    const std::vector<uint8_t> tone =
        media::test::TonePcm(kPacketFrames, kChannels, 16, 1000.0, kSampleRate);

    const SteadyClock::time_point start = SteadyClock::now();
    const int frames = seconds * kFrameRate;
    int next_report = kReportEverySeconds;
    long audio_packets = 0;
    for (int frame = 0; frame < frames; ++frame) {
      const auto due = start + std::chrono::microseconds(int64_t{1000000} * frame / kFrameRate);
      std::this_thread::sleep_until(due);
      const int64_t now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                 SteadyClock::now() - start).count();
      media::VideoCaptureData picture;
      // A copy per picture, as the capture start-up makes one per sample.
      picture.data = media::Buffer::CopyFrom(pictures[frame % pictures.size()]->data(),
                                             pictures[frame % pictures.size()]->size());
      picture.timestamp = now_us;
      context.OnVideoReceived(picture);
      ++figures.pictures_in;
      // The audio of the capture clock so far.
      for (; audio_packets * 10000 <= now_us; ++audio_packets) {
        media::AudioCaptureData packet;
        packet.data = media::test::ToBuffer(tone);
        packet.timestamp = audio_packets * 10000;
        context.OnAudioReceived(packet);
      }
      base::RunLoop().RunUntilIdle();
      if (now_us >= int64_t{next_report} * 1000000) {
        long rss = 0;
        long peak = 0;
        sorvetil::bench::ReadMemory(&rss, &peak);
        figures.rss_kib.push_back(rss);
        std::printf("%s: %3d s  resident %6ld KiB  peak %6ld KiB  waiting %zu pictures, %zu "
                    "audio packets\n",
                    name, next_report, rss, peak, context.backlog().waiting_pictures(),
                    context.backlog().waiting_audio_packets());
        std::fflush(stdout);
        next_report += kReportEverySeconds;
      }
    }
    figures.pictures_dropped = context.backlog().dropped_in_all().pictures;
    figures.audio_dropped = context.backlog().dropped_in_all().audio_packets;
    context.OnCaptureStopped();
    base::RunLoop().RunUntilIdle();
    // The context goes: what still waits is worked off first.
  }
  base::RunLoop().RunUntilIdle();
  figures.pictures_out = observer.pictures;
  figures.audio_out = observer.audio;
  return figures;
}

// The growth of the resident memory from the end of the first fifth of the run to its end.
long GrowthKib(const std::vector<long>& rss_kib) {
  if (rss_kib.size() < 2)
    return 0;
  const size_t from = rss_kib.size() / 5;
  long highest = rss_kib[from];
  for (size_t i = from; i < rss_kib.size(); ++i)
    highest = std::max(highest, rss_kib[i]);
  return highest - rss_kib[from];
}

void PrintFigures(const char* name, const RunFigures& figures) {
  std::printf("%s: %ld pictures in, %ld encoded, %lld dropped behind the encoder; %ld audio "
              "records, %lld audio packets dropped; resident memory grew %ld KiB after the "
              "first fifth\n",
              name, figures.pictures_in, figures.pictures_out,
              static_cast<long long>(figures.pictures_dropped), figures.audio_out,
              static_cast<long long>(figures.audio_dropped), GrowthKib(figures.rss_kib));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    long value = 0;
    if (ReadFlag(argv[i], "--seconds", &value))
      options.seconds = static_cast<int>(value);
    else if (ReadFlag(argv[i], "--encode-ms", &value))
      options.encode_ms = static_cast<int>(value);
    else if (ReadFlag(argv[i], "--slack-mib", &value))
      options.slack_mib = value;
    else {
      std::fprintf(stderr, "usage: %s [--seconds=60] [--encode-ms=250] [--slack-mib=24]\n",
                   argv[0]);
      return 2;
    }
  }
  if (options.seconds < kReportEverySeconds * 2) {
    std::fprintf(stderr, "--seconds must be at least %d\n", kReportEverySeconds * 2);
    return 2;
  }
  base::MessageLoop loop;
  const RunFigures keeping_up = RunContext("keeping up", options.seconds, 1);
  const RunFigures starved = RunContext("starved", options.seconds, options.encode_ms);
  PrintFigures("keeping up", keeping_up);
  PrintFigures("starved", starved);

  const long growth = GrowthKib(starved.rss_kib);
  const bool flat = growth < options.slack_mib * 1024;
  // A picture of 1280 x 720 costs 1350 KiB: the backlog's bound keeps a few hundred
  // milliseconds of them, so the starved run must have dropped most of what came in.
  const bool dropped = starved.pictures_dropped > starved.pictures_in / 2;
  const bool kept_audio = starved.audio_dropped == 0;
  std::printf("verdict: starved memory %s (grew %ld KiB, bound %ld KiB); pictures dropped "
              "oldest first: %s (%lld of %ld); audio kept whole: %s\n",
              flat ? "flat" : "GROWS", growth, options.slack_mib * 1024, dropped ? "yes" : "NO",
              static_cast<long long>(starved.pictures_dropped), starved.pictures_in,
              kept_audio ? "yes" : "NO");
  return flat && dropped ? 0 : 1;
}
