// A short H.264 + AAC clip made by Debian's ffmpeg (libx264 and the native "aac" encoder), read
// back as the encoded frames a capture pipeline would hand to the publish adapter, each with
// its capture time.
#ifndef TESTING_PUBLISH_ROAD_MEDIA_CLIP_H_
#define TESTING_PUBLISH_ROAD_MEDIA_CLIP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "testing/media_tools/outside_tool.h"
#include "testing/publish_road/adts_frames.h"

namespace sorvetil::publish_road {

struct ClipOptions {
  int width = 640;
  int height = 360;
  int frame_rate = 25;
  int seconds = 4;
  // libx264's target in kbit/s; 0 leaves its default constant quality.
  int video_kbps = 0;
  const char* profile = "main";
  int key_interval = 50;  // frames between IDR pictures
  int audio_kbps = 128;
  // libx264's preset; nullptr leaves its default.
  const char* preset = nullptr;
  // An ffmpeg filter script the pictures go through before the encoder; empty for none. A
  // file, so that the graph's quotes and commas need no shell quoting.
  std::string filter_script;
};

// The clip's two elementary streams on disk: Annex B H.264 and ADTS AAC-LC, 44.1 kHz stereo.
struct ClipFiles {
  std::string h264_path;
  std::string adts_path;
};

// Runs ffmpeg (bounded to 120 s) to write `path_stem`.h264 and `path_stem`.adts. False, with
// the command in `error`, when ffmpeg failed.
bool MakeClip(const ClipOptions& options, const std::string& path_stem, ClipFiles* files,
              std::string* error);

struct TimedFrame {
  int frame_type = 0;  // 1 video, 0 audio, as the adapter's frames
  uint32_t timestamp_ms = 0;
  const Bytes* data = nullptr;  // owned by the Clip
  bool key = false;
};

struct Clip {
  int frame_rate = 25;
  int width = 0;
  int height = 0;
  std::vector<Bytes> video;  // access units, Annex B
  AdtsStream audio;

  // Every frame of both streams in capture order, times from `first_ms`: video frame i at
  // i / frame_rate, audio frame i at i × 1024 samples. Audio goes first on equal times.
  std::vector<TimedFrame> Timeline(uint32_t first_ms) const;
  uint32_t DurationMs() const;
  size_t VideoBytes() const;
};

// Reads both files. False, with the reason in `error`, when one is missing or broken.
bool LoadClip(const ClipFiles& files, int width, int height, int frame_rate, Clip* clip,
              std::string* error);

using media_tools::ReadFileBytes;
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_MEDIA_CLIP_H_
