/*
 * Writes the frame-number filter to a script next to the clip's files, then has MakeClip encode
 * with that script.
 */
#include "bench/play_latency_clip.h"

#include <fstream>

#include "bench/play_latency_frame_code.h"

namespace sorvetil::bench {

bool MakeNumberedClip(const publish_road::ClipOptions& options, const std::string& path_stem,
                      publish_road::ClipFiles* files, std::string* error) {
  publish_road::ClipOptions numbered = options;
  numbered.filter_script = path_stem + ".filter";
  {
    // The inner scope closes the stream, so the whole script is on disk before MakeClip runs.
    std::ofstream filter(numbered.filter_script);
    filter << FrameCode::FfmpegFilter(0);
    if (!filter) {
      *error = "cannot write " + numbered.filter_script;
      return false;
    }
  }
  // The benchmark encodes with libx264's veryfast preset.
  numbered.preset = "veryfast";
  return publish_road::MakeClip(numbered, path_stem, files, error);
}

}  // namespace sorvetil::bench
