// The benchmark's source: a clip made by Debian's ffmpeg like the publish road's
// (testsrc2 through libx264 as a live encoder would configure it, AAC sound beside it), with
// every picture's frame index drawn into it (FrameCode) so that receivers can be matched
// picture by picture.
#ifndef BENCH_PLAY_LATENCY_CLIP_H_
#define BENCH_PLAY_LATENCY_CLIP_H_

#include <string>

#include "testing/publish_road/media_clip.h"

namespace sorvetil::bench {

// Writes `path_stem`.h264 and `path_stem`.adts (bounded to 120 s of ffmpeg). Picture i carries
// the number i. False, with the command in `error`, when ffmpeg failed.
bool MakeNumberedClip(const publish_road::ClipOptions& options, const std::string& path_stem,
                      publish_road::ClipFiles* files, std::string* error);

}  // namespace sorvetil::bench

#endif  // BENCH_PLAY_LATENCY_CLIP_H_
