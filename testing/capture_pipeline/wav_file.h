// 16-bit PCM WAV files of what the capture pipeline hands on, for outside tools to judge.
#ifndef TESTING_CAPTURE_PIPELINE_WAV_FILE_H_
#define TESTING_CAPTURE_PIPELINE_WAV_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace capture_pipeline {

// Interleaved 16-bit little-endian samples; false when the file cannot be written or the
// data would not fit a WAV file's 32-bit sizes.
bool SaveWav(const std::string& path, const std::vector<uint8_t>& samples, int channels,
             int sample_rate);

}  // namespace capture_pipeline

#endif  // TESTING_CAPTURE_PIPELINE_WAV_FILE_H_
