// The x264 command line that runs the same parameter set as the service's encoder, for the
// encoder benchmark: the preset, tune and profile the set starts from, then every field the
// service fixes, written as the CLI's options.
#ifndef BENCH_X264_CLI_OPTIONS_H_
#define BENCH_X264_CLI_OPTIONS_H_

#include <string>

#include "service/media/encoder/video_encoder_settings.h"

namespace bench {

// Options for a raw I420 input of the settings' size; the caller adds input, output and frame
// count.
std::string X264CliOptions(const media::VideoEncoderSettings& settings);

// The option text x264 writes into the SEI of its first picture ("cabac=1 ref=1 ..."), found in
// an Annex B stream; empty when there is none.
std::string X264OptionsText(const std::string& stream);

// The option text of the service's encoder for these settings, from its own parameter set.
std::string ServiceX264OptionsText(const media::VideoEncoderSettings& settings);

}  // namespace bench

#endif  // BENCH_X264_CLI_OPTIONS_H_
