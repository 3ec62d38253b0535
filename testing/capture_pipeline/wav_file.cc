/*
 * Builds a 44-byte RIFF/WAVE header in memory, one little-endian field after another, then writes
 * it and the caller's sample bytes, unchanged, to the file.
 */
#include "testing/capture_pipeline/wav_file.h"

#include <cstdio>
#include <memory>

namespace capture_pipeline {

namespace {

// Low byte first, whatever the host's own order: 48000 in 4 bytes becomes 80 BB 00 00.
void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

}  // namespace

bool SaveWav(const std::string& path, const std::vector<uint8_t>& samples, int channels,
             int sample_rate) {
  // The RIFF size counts 36 bytes beside the samples (4 for WAVE, 24 for the fmt chunk, 8 for the
  // data chunk's head), so anything larger would wrap in 32 bits.
  if (channels <= 0 || sample_rate <= 0 || samples.size() > UINT32_MAX - 36) return false;
  const uint32_t block = static_cast<uint32_t>(channels) * 2;
  std::vector<uint8_t> header;
  PutTag(&header, "RIFF");
  PutLe(&header, static_cast<uint32_t>(36 + samples.size()), 4);
  PutTag(&header, "WAVE");
  PutTag(&header, "fmt ");
  PutLe(&header, 16, 4);
  PutLe(&header, 1, 2);  // PCM
  PutLe(&header, static_cast<uint32_t>(channels), 2);
  PutLe(&header, static_cast<uint32_t>(sample_rate), 4);
  PutLe(&header, static_cast<uint32_t>(sample_rate) * block, 4);
  PutLe(&header, block, 2);
  PutLe(&header, 16, 2);
  PutTag(&header, "data");
  PutLe(&header, static_cast<uint32_t>(samples.size()), 4);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  // The flush brings a late write error to light here; the deleter drops what fclose returns.
  return file && std::fwrite(header.data(), 1, header.size(), file.get()) == header.size() &&
         std::fwrite(samples.data(), 1, samples.size(), file.get()) == samples.size() &&
         std::fflush(file.get()) == 0;
}

}  // namespace capture_pipeline
