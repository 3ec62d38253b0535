/*
 * Keeps a WAV file that is readable after each block of samples. Open empties the file and writes
 * a header for no samples; Write appends a block and has WriteHeader bring the header up to date.
 * data_bytes_ links them: it counts the sample bytes that the header announces.
 */
#include "platform/cindral/wav_audio_sink.h"

#include <cstring>
#include <limits>
#include <utility>

namespace cindral {

namespace {

// 12 bytes of RIFF and WAVE tags, 24 of format chunk and 8 of data chunk header.
constexpr uint32_t kHeaderSize = 44;

void StoreLe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void StoreLe32(uint8_t* at, uint32_t value) {
  StoreLe16(at, value & 0xFFFF);
  StoreLe16(at + 2, value >> 16);
}

}  // namespace

WavAudioSink::WavAudioSink(std::string path) : path_(std::move(path)) {}

WavAudioSink::~WavAudioSink() {
  if (file_ != nullptr)
    fclose(file_);
}

bool WavAudioSink::Open(int sample_rate, int channels) {
  // Checked before the file is touched, so a refused format leaves an open recording going on.
  if (sample_rate <= 0 || channels <= 0 || channels > 8)
    return false;
  if (file_ != nullptr)
    fclose(file_);
  file_ = fopen(path_.c_str(), "wb");
  if (file_ == nullptr)
    return false;
  sample_rate_ = sample_rate;
  channels_ = channels;
  // Must be zero before WriteHeader, which stores it.
  data_bytes_ = 0;
  WriteHeader();
  return true;
}

void WavAudioSink::Write(const int16_t* samples, size_t frames) {
  if (file_ == nullptr || samples == nullptr)
    return;
  const size_t bytes = frames * static_cast<size_t>(channels_) * sizeof(int16_t);
  // The RIFF sizes are 32-bit; a file that would outgrow them stops growing.
  if (bytes > std::numeric_limits<uint32_t>::max() - kHeaderSize - data_bytes_)
    return;
  // Samples are stored little-endian, as this machine keeps them.
  if (fwrite(samples, 1, bytes, file_) != bytes)
    return;
  // Reached after a full write; a short one leaves the header's sizes as they were.
  data_bytes_ += static_cast<uint32_t>(bytes);
  WriteHeader();
}

void WavAudioSink::WriteHeader() {
  uint8_t header[kHeaderSize];
  const uint32_t block_align = static_cast<uint32_t>(channels_) * 2;
  memcpy(header, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 17640 bytes of samples give 17676.
  StoreLe32(header + 4, kHeaderSize - 8 + data_bytes_);
  memcpy(header + 8, "WAVEfmt ", 8);
  StoreLe32(header + 16, 16);
  StoreLe16(header + 20, 1);  // PCM
  StoreLe16(header + 22, static_cast<uint32_t>(channels_));
  StoreLe32(header + 24, static_cast<uint32_t>(sample_rate_));
  StoreLe32(header + 28, static_cast<uint32_t>(sample_rate_) * block_align);
  StoreLe16(header + 32, block_align);
  StoreLe16(header + 34, 16);
  memcpy(header + 36, "data", 4);
  StoreLe32(header + 40, data_bytes_);
  const long end = ftell(file_);
  fseek(file_, 0, SEEK_SET);
  fwrite(header, 1, sizeof(header), file_);
  // After Open the end is 0 and the position stays behind the new header, where the samples begin.
  // After Write it must go back to the end, or the next block would overwrite the first.
  if (end > 0)
    fseek(file_, end, SEEK_SET);
  fflush(file_);
}

}  // namespace cindral
