// The service's capture pipeline without the rest of the service: the synthetic devices of the
// process's device script, the capture start-up, the dispatch router with its processors, the
// preview renderer, and recording consumers, on a UI loop of the calling thread. The speaker
// loopback hears a tone played into the default endpoint of the audio bus and is mixed into
// the microphone audio. At the end it writes the last preview as PNG and the router's
// microphone audio as WAV.
#ifndef TESTING_CAPTURE_PIPELINE_CAPTURE_PIPELINE_RUN_H_
#define TESTING_CAPTURE_PIPELINE_CAPTURE_PIPELINE_RUN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/media/base/audio_parameters.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/capture/capture_observer.h"

namespace capture_pipeline {

struct RunOptions {
  int seconds = 5;
  // When set, the run goes on past `seconds`, a second at a time up to `max_seconds` in all,
  // until the renderer has had this many pictures: a loaded machine starts a capture late.
  uint64_t min_pictures = 0;
  int max_seconds = 60;
  std::string preview_png;  // Not written when empty.
  std::string microphone_wav;  // Not kept nor written when empty.
  double loopback_tone_hz = 1000;
  double loopback_tone_amplitude = 0.3;
  // The camera request; 0 keeps the media profile's general set (640 x 480 at 15).
  int width = 0;
  int height = 0;
  int frame_rate = 0;
  // Prints the pictures, the resident memory and the renderer's queue every so many seconds
  // (0: never).
  int report_every = 0;
  // More consumers of the router beside the renderer (the encode context of a publish, say).
  std::vector<media::CaptureObserver*> consumers;
  // Runs once the capture runs, before the timed seconds; false ends the run at once.
  std::function<bool()> on_started;
};

struct RunResult {
  bool started = false;
  bool loopback_started = false;
  media::VideoCaptureParams output_format;  // What the router hands on.
  media::AudioParameters audio_format;
  int32_t device_width = 0;  // OnDeviceResult.
  int32_t device_height = 0;
  uint64_t pictures_delivered = 0;  // To the renderer.
  double seconds_run = 0;  // The timed run, on the monotonic clock.
  uint64_t pictures_composed = 0;
  uint64_t pictures_dropped = 0;    // While two waited.
  int32_t most_waiting = 0;
  uint64_t previews = 0;  // Finished pictures handed back.
  int32_t preview_width = 0;
  int32_t preview_height = 0;
  double last_level = 0.0;
  uint64_t audio_bytes = 0;
  bool files_written = false;
  // Peak resident memory after the first 5 seconds and at the end, KiB.
  long peak_rss_after_5s_kib = 0;
  long peak_rss_end_kib = 0;
};

// Runs for options.seconds of real time (longer for options.min_pictures), on the calling
// thread's message loop when it has one (a UI loop) and on one of its own otherwise.
RunResult RunCapturePipeline(const RunOptions& options);

}  // namespace capture_pipeline

#endif  // TESTING_CAPTURE_PIPELINE_CAPTURE_PIPELINE_RUN_H_
