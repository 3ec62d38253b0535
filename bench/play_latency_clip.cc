#include "bench/play_latency_clip.h"

#include <cstdlib>
#include <fstream>

#include "bench/play_latency_frame_code.h"

namespace sorvetil::bench {

bool MakeNumberedClip(const publish_road::ClipOptions& options, const std::string& path_stem,
                      publish_road::ClipFiles* files, std::string* error) {
  files->h264_path = path_stem + ".h264";
  files->adts_path = path_stem + ".adts";
  // The filter graph goes through a file: its quotes and commas then need no shell quoting.
  const std::string filter_path = path_stem + ".filter";
  {
    std::ofstream filter(filter_path);
    filter << FrameCode::FfmpegFilter(0);
    if (!filter) {
      *error = "cannot write " + filter_path;
      return false;
    }
  }
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  const std::string seconds = std::to_string(options.seconds);
  std::string video_rate;
  if (options.video_kbps > 0) {
    const std::string kbps = std::to_string(options.video_kbps);
    video_rate = " -b:v " + kbps + "k -maxrate " + kbps + "k -bufsize " +
                 std::to_string(options.video_kbps * 2) + "k";
  }
  // No B-frames and one slice per picture: every access unit can be shown as soon as it is
  // decoded, as from a live encoder.
  const std::string command =
      "timeout 120 ffmpeg -nostdin -loglevel error -y"
      " -f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(options.frame_rate) +
      ":duration=" + seconds +
      " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + seconds +
      " -map 0:v -filter_script:v '" + filter_path + "' -c:v libx264 -preset veryfast -profile:v " +
      options.profile + " -bf 0 -g " + std::to_string(options.key_interval) +
      " -threads 1 -pix_fmt yuv420p" + video_rate + " -f h264 '" + files->h264_path + "'" +
      " -map 1:a -ac 2 -c:a aac -b:a " + std::to_string(options.audio_kbps) + "k -f adts '" +
      files->adts_path + "'";
  if (std::system(command.c_str()) != 0) {
    *error = "ffmpeg failed: " + command;
    return false;
  }
  return true;
}

}  // namespace sorvetil::bench
