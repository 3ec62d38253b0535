/*
 * Has ffmpeg write a synthetic test picture and a sine tone as two elementary streams, then turns
 * them into timed frames. MakeClip fills in the paths that LoadClip reads, and LoadClip cuts the
 * streams into access units and AAC frames. Timeline merges both by computed capture time, since
 * the raw streams are read without any timestamps. Its entries point into the Clip's vectors, so
 * the Clip must outlive them and stay unchanged meanwhile.
 */
#include "testing/publish_road/media_clip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>

#include "testing/publish_road/annexb_access_units.h"

namespace sorvetil::publish_road {
namespace {

// Samples per channel in one AAC-LC frame, about 23.2 ms at 44.1 kHz.
constexpr int kAacFrameSamples = 1024;

}  // namespace

bool MakeClip(const ClipOptions& options, const std::string& path_stem, ClipFiles* files,
              std::string* error) {
  // Both paths are set before ffmpeg runs, so a caller can remove partial files after a failure
  // too.
  files->h264_path = path_stem + ".h264";
  files->adts_path = path_stem + ".adts";
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  const std::string seconds = std::to_string(options.seconds);
  std::string video_rate;
  // A target of 800 gives "-b:v 800k -maxrate 800k -bufsize 1600k": the peak is held to the target
  // over a buffer of two seconds' worth of bits.
  if (options.video_kbps > 0) {
    const std::string kbps = std::to_string(options.video_kbps);
    video_rate = " -b:v " + kbps + "k -maxrate " + kbps + "k -bufsize " +
                 std::to_string(options.video_kbps * 2) + "k";
  }
  const std::string video_filter =
      options.filter_script.empty() ? "" : " -filter_script:v '" + options.filter_script + "'";
  const std::string preset =
      options.preset == nullptr ? "" : std::string(" -preset ") + options.preset;
  // One slice per picture and no B-frames: what a live encoder gives the adapter. Each
  // source is bounded by its own duration, so both outputs end together.
  const std::string command =
      "timeout 120 ffmpeg -nostdin -loglevel error -y"
      " -f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(options.frame_rate) +
      ":duration=" + seconds +
      " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + seconds +
      " -map 0:v" + video_filter + " -c:v libx264" + preset + " -profile:v " + options.profile +
      " -bf 0 -g " + std::to_string(options.key_interval) + " -threads 1 -pix_fmt yuv420p" +
      video_rate +
      " -f h264 '" + files->h264_path + "'"
      " -map 1:a -ac 2 -c:a aac -b:a " + std::to_string(options.audio_kbps) +
      "k -f adts '" + files->adts_path + "'";
  // Nonzero also when `timeout` had to end ffmpeg.
  if (std::system(command.c_str()) != 0) {
    if (error != nullptr)
      *error = "ffmpeg failed: " + command;
    return false;
  }
  return true;
}

std::vector<TimedFrame> Clip::Timeline(uint32_t first_ms) const {
  std::vector<TimedFrame> frames;
  frames.reserve(video.size() + audio.frames.size());
  const int sample_rate = SampleRateOfIndex(audio.sampling_index);
  // Without a positive sample rate the audio is left out, which also keeps the division below from
  // dividing by zero.
  for (size_t i = 0; sample_rate > 0 && i < audio.frames.size(); ++i) {
    // Worked out from the index, not by adding rounded durations, so the error stays under 1 ms:
    // at 44.1 kHz frames 1, 2 and 3 fall at 23, 46 and 69, and frame 100 at 2321, not 2300.
    const uint64_t ms = i * kAacFrameSamples * 1000ull / static_cast<uint64_t>(sample_rate);
    frames.push_back({0, first_ms + static_cast<uint32_t>(ms), &audio.frames[i], true});
  }
  for (size_t i = 0; i < video.size(); ++i) {
    // At 25 frames per second this steps by 40 ms; at 30 it gives 0, 33, 66, 100. LoadClip rejects
    // a rate of 0 or less, which this division relies on.
    const uint64_t ms = i * 1000ull / static_cast<uint64_t>(frame_rate);
    frames.push_back({1, first_ms + static_cast<uint32_t>(ms), &video[i], HasIdrSlice(video[i])});
  }
  // Being stable, the sort keeps frames of one stream in coded order even when they round to the
  // same millisecond.
  std::stable_sort(frames.begin(), frames.end(), [](const TimedFrame& a, const TimedFrame& b) {
    return a.timestamp_ms != b.timestamp_ms ? a.timestamp_ms < b.timestamp_ms
                                            : a.frame_type < b.frame_type;
  });
  return frames;
}

// Includes the last picture's own display time: 100 pictures at 25 per second give 4000, though
// the last one starts at 3960. Audio is not considered.
uint32_t Clip::DurationMs() const {
  return static_cast<uint32_t>(video.size() * 1000ull / static_cast<uint64_t>(frame_rate));
}

size_t Clip::VideoBytes() const {
  size_t total = 0;
  for (const Bytes& unit : video)
    total += unit.size();
  return total;
}

bool LoadClip(const ClipFiles& files, int width, int height, int frame_rate, Clip* clip,
              std::string* error) {
  // The size is stored as given, not read from the stream. On failure the clip keeps what was
  // already assigned, so it should not be used.
  clip->width = width;
  clip->height = height;
  clip->frame_rate = frame_rate;
  clip->video = SplitAccessUnits(ReadFileBytes(files.h264_path));
  std::optional<AdtsStream> audio = ReadAdts(ReadFileBytes(files.adts_path));
  if (clip->video.empty() || !audio || audio->frames.empty() || frame_rate <= 0) {
    if (error != nullptr)
      *error = "no frames in " + files.h264_path + " or " + files.adts_path;
    return false;
  }
  clip->audio = std::move(*audio);
  return true;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace sorvetil::publish_road
