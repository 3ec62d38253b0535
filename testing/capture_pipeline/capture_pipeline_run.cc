/*
 * Runs capture from devices to finished previews for a set time and gathers what came out. The
 * start-up feeds the router, which hands pictures and sound to the renderer, the recorder and the
 * caller's own consumers; the renderer passes its previews to a sink that keeps the newest. The
 * recorder writes straight into the result while this thread's message loop runs in one-second
 * turns. Once capture has ended, the renderer and the loop are drained, and only then are the
 * totals read and the files saved.
 */
#include "testing/capture_pipeline/capture_pipeline_run.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/process/process_metrics.h"
#include "base/run_loop.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/dshow/dshow_classes.h"
#include "platform/wasapi/wasapi_classes.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/base/media_params_defaults.h"
#include "service/media/capture/capture_dispatch_router.h"
#include "service/media/capture/capture_startup.h"
#include "service/media/capture/device.h"
#include "service/media/device_accessor_impl.h"
#include "service/media/media_delegate.h"
#include "service/media/render_delegate.h"
#include "service/media/video/render_frame.h"
#include "service/media/video/test/recording_render_delegate.h"
#include "testing/bus_tone_player/bus_tone_player.h"
#include "testing/capture_pipeline/preview_png.h"
#include "testing/capture_pipeline/wav_file.h"

namespace capture_pipeline {

namespace {

// What the router tells the delegate and hands the consumers, and the renderer's pictures.
class Recorder : public media::MediaDelegate, public media::CaptureObserver {
 public:
  // Keeps the microphone audio only when `keep_audio`.
  Recorder(RunResult* result, bool keep_audio) : result_(result), keep_audio_(keep_audio) {}

  // media::MediaDelegate (the router's):
  void OnVolume(double) override {}
  void OnRender(const uint8_t*, int32_t, int32_t, int32_t) override {}
  void OnLiveStatus(bool, const std::string&) override {}
  // This size comes through the delegate role and is kept apart from the output format, which
  // comes through the observer role.
  void OnDeviceResult(int32_t width, int32_t height) override {
    result_->device_width = width;
    result_->device_height = height;
  }
  void OnUploadStatus(int32_t, const std::string&) override {}
  void OnPlayStatus(int32_t, const std::string&) override {}

  // media::CaptureObserver, beside the renderer:
  void OnVideoInitialized(const media::VideoCaptureParams& params) override {
    result_->output_format = params;
  }
  // The run loop below compares this count with min_pictures after each second.
  void OnVideoReceived(const media::VideoCaptureData&) override { ++result_->pictures_delivered; }
  void OnAudioInitialized(const media::AudioParameters& params) override {
    result_->audio_format = params;
  }
  void OnAudioReceived(const media::AudioCaptureData& data) override {
    // The level is taken before the data check, so a packet without samples still updates it.
    result_->last_level = data.level;
    if (!data.data || !data.data->data()) return;
    result_->audio_bytes += data.data->size();
    // Bytes are counted either way, but samples are stored only for a WAV. 48000 Hz stereo in 16
    // bits would add 192,000 bytes every second.
    if (keep_audio_)
      audio.insert(audio.end(), data.data->data(), data.data->data() + data.data->size());
  }

  std::vector<uint8_t> audio;

 private:
  RunResult* const result_;
  const bool keep_audio_;
};

// Keeps the last finished preview only.
class LastPreview : public media::RenderDelegate {
 public:
  void OnVolume(double) override {}
  void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) override {
    // The pixels are copied, replacing the previous preview, so they can still be saved after the
    // renderer's call has returned.
    rows.assign(data, data + length);
    this->width = width;
    this->height = height;
    // Zero at the end means that no preview came, and then no file is written.
    ++count;
  }
  std::vector<uint8_t> rows;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t count = 0;
};

media::CaptureRequest RequestFor(const media::MediaParams& p) {
  media::CaptureRequest request;
  request.video = media::VideoCaptureParams(p.width, p.height, p.frame_rate,
                                            media::PIXEL_FORMAT_I420, p.limit_width);
  // The channel count is derived from the guessed layout rather than taken from the parameters, so
  // the two agree in the request.
  const media::ChannelLayout layout = media::GuessChannelLayout(p.channels);
  // The last argument is an eightieth of a second in samples, by integer division: 600 at 48000
  // Hz, 551 at 44100 Hz.
  request.audio.Reset(layout, media::ChannelLayoutToChannelCount(layout), p.sample_rate,
                      p.bits_per_sample, p.sample_rate / 80);
  return request;
}

}  // namespace

// Without a camera or a microphone it returns early with the result untouched. The locals depend
// on each other by order: the result outlives the recorder that points into it, and the COM
// apartment outlives the objects made after it.
RunResult RunCapturePipeline(const RunOptions& options) {
  RunResult result;
  com::ScopedCOMInitializer apartment;
  dshow::RegisterClasses();
  wasapi::RegisterClasses();
  // A thread can have only one message loop, so the caller's is used when there is one; otherwise
  // one is made that lasts until return.
  std::optional<base::MessageLoop> own_loop;
  if (!base::MessageLoop::current()) own_loop.emplace(base::MessageLoop::TYPE_UI);
  base::MessageLoop& loop = *base::MessageLoop::current();

  media::DeviceAccessorImpl devices;
  if (!devices.Enumerate() || devices.GetVideoDeviceCount() == 0 ||
      devices.GetAudioDeviceCount() == 0) {
    LOG(ERROR) << "No camera or no microphone in the device script";
    return result;
  }
  media::LocalProfileImpl profile(base::FilePath("/nonexistent/sorvetil/settings.ini"));
  media::MediaParams params = media::DefaultMediaParams(media::ParamsSet::kGeneral, false);
  // A size counts only when both sides are positive. limit_width moves along with the width, since
  // RequestFor passes both on.
  if (options.width > 0 && options.height > 0) {
    params.width = params.limit_width = options.width;
    params.height = options.height;
  }
  if (options.frame_rate > 0) params.frame_rate = options.frame_rate;

  Recorder recorder(&result, !options.microphone_wav.empty());
  LastPreview previews;
  media::CaptureDispatchRouter router(
      &recorder, media::CaptureDispatchRouter::DefaultCpuMeterFactory(), &profile);
  media::RenderFrame renderer(&previews);
  renderer.StartThread();
  // The observers join before the start-up begins, so they are in place for the first picture.
  router.AddObserver(&renderer);
  router.AddObserver(&recorder);
  for (media::CaptureObserver* consumer : options.consumers) router.AddObserver(consumer);
  router.SetMediaParams(params);
  router.SetFaceSmoothing(params.face_smoothing);

  std::unique_ptr<sorvetil::testing_tools::BusTonePlayer> tone =
      sorvetil::testing_tools::BusTonePlayer::Create("", options.loopback_tone_hz,
                                                     options.loopback_tone_amplitude);
  // The tone gets a 100 ms lead before the loopback opens. No player means no tone, but capture
  // still goes ahead.
  if (tone) tone->StartThread(100);
  {
    // The enclosing block ends the start-up's life before the tone is stopped and the renderer
    // flushed. Index 0 is valid because both device counts were checked above.
    media::CaptureStartup startup(devices.GetVideoDevice(0)->GetId(),
                                  devices.GetAudioDevice(0)->GetId());
    const media::CaptureRequest request = RequestFor(params);
    result.started = startup.Start(request, &router);
    if (result.started) {
      result.loopback_started = startup.StartSpeaker(request.audio);
      // The mixer is on only when loopback started; a loopback failure does not fail the run.
      router.SetMixerOn(result.loopback_started);
      router.ClearLoopbackQueue();
      const std::unique_ptr<base::ProcessMetrics> metrics =
          base::ProcessMetrics::CreateCurrentProcessMetrics();
      if (options.report_every > 0)
        std::printf("%8s %10s %10s %10s %10s %8s %8s\n", "second", "delivered", "composed",
                    "rss KiB", "peak KiB", "max wait", "dropped");
      // When on_started returns false the time is zero, and the loop below is not entered,
      // whatever min_pictures asks.
      const int seconds = !options.on_started || options.on_started() ? options.seconds : 0;
      const auto timed_from = std::chrono::steady_clock::now();
      // Runs the full time, then goes on while pictures are too few, up to max_seconds. With
      // seconds 5, max_seconds 20 and min_pictures 100, it makes five rounds, then stops at the
      // first round that finds 100 delivered, or after round 20.
      for (int second = 1;
           second <= seconds || (seconds > 0 && second <= options.max_seconds &&
                                 result.pictures_delivered < options.min_pictures);
           ++second) {
        // A RunLoop can run only once, so each second gets a new one. Running the loop rather than
        // sleeping lets tasks posted to this thread be served meanwhile.
        base::RunLoop run;
        loop.PostDelayedTask(FROM_HERE, run.QuitClosure(), base::TimeDelta::FromSeconds(1));
        run.Run();
        const long peak = static_cast<long>(metrics->GetPeakWorkingSetSize() / 1024);
        // Set only if the run reaches its fifth second; the end value is overwritten every second,
        // so the last one stays.
        if (second == 5) result.peak_rss_after_5s_kib = peak;
        result.peak_rss_end_kib = peak;
        if (options.report_every > 0 && second % options.report_every == 0)
          std::printf("%8d %10llu %10llu %10ld %10ld %8d %8llu\n", second,
                      static_cast<unsigned long long>(result.pictures_delivered),
                      static_cast<unsigned long long>(renderer.composed_pictures()),
                      static_cast<long>(metrics->GetWorkingSetSize() / 1024), peak,
                      renderer.pending_pictures().peak(),
                      static_cast<unsigned long long>(renderer.pending_pictures().dropped()));
      }
      // Measured by the clock, as a one-second turn can run over when tasks hold up the quit.
      result.seconds_run =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - timed_from).count();
    }
  }
  if (tone) tone->Stop();
  // The totals are read after both of these, so that work still queued when capture ended can be
  // counted.
  media::test::FlushRenderer(renderer);
  base::RunLoop().RunUntilIdle();

  result.pictures_composed = renderer.composed_pictures();
  result.pictures_dropped = renderer.pending_pictures().dropped();
  result.most_waiting = renderer.pending_pictures().peak();
  result.previews = previews.count;
  if (previews.count > 0) {
    result.preview_width = previews.width;
    result.preview_height = previews.height;
    // An empty path counts as written. The PNG goes first, and if it fails the WAV is not
    // attempted.
    result.files_written =
        (options.preview_png.empty() ||
         SavePreviewPng(options.preview_png, previews.rows.data(), previews.rows.size(),
                        previews.width, previews.height)) &&
        (options.microphone_wav.empty() ||
         SaveWav(options.microphone_wav, recorder.audio, result.audio_format.channels(),
                 result.audio_format.sample_rate()));
  }
  return result;
}

}  // namespace capture_pipeline
