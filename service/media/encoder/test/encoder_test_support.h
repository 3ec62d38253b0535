// What the encoder tests share: test pictures and tones, the files the outside tools judge
// (Annex B H.264, ADTS and FLV around raw AAC frames) and the tools' answers.
#ifndef SERVICE_MEDIA_ENCODER_TEST_ENCODER_TEST_SUPPORT_H_
#define SERVICE_MEDIA_ENCODER_TEST_ENCODER_TEST_SUPPORT_H_

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json/values.h"
#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"
#include "service/media/base/test/report_calls.h"
#include "testing/media_tools/outside_tool.h"

namespace media {
namespace test {

using sorvetil::media_tools::MissingToolText;
using sorvetil::media_tools::ToolInPath;

// An I420 picture with a pattern that moves with `index`, so that pictures differ and motion
// search has something to find.
inline scoped_refptr<Buffer> TestPicture(int width, int height, int index) {
  const size_t luma = static_cast<size_t>(width) * height;
  scoped_refptr<Buffer> picture = Buffer::Create(static_cast<uint32_t>(luma * 3 / 2));
  uint8_t* y = picture->data();
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      y[static_cast<size_t>(row) * width + column] = static_cast<uint8_t>(
          (column + 2 * index) ^ (row + index) ^ ((column / 16 + row / 16) % 2 ? 0x40 : 0));
  for (size_t i = luma; i < luma * 3 / 2; ++i)
    picture->data()[i] = static_cast<uint8_t>(128 + 40 * std::sin(static_cast<double>(i) / 300.0 +
                                                                   index * 0.1));
  return picture;
}

// `frames` sample frames of a sine at `hz`, little-endian signed `bits` (16, 24 or 32) in every
// channel, starting at frame `first`.
inline std::vector<uint8_t> TonePcm(int frames, int channels, int bits, double hz, int rate,
                                    int64_t first = 0, double amplitude = 0.4) {
  std::vector<uint8_t> pcm;
  const int bytes = bits / 8;
  const double full_scale = std::ldexp(1.0, bits - 1) - 1.0;
  for (int frame = 0; frame < frames; ++frame) {
    const double t = static_cast<double>(first + frame) / rate;
    const auto value =
        static_cast<int64_t>(std::lround(amplitude * full_scale * std::sin(2 * M_PI * hz * t)));
    for (int channel = 0; channel < channels; ++channel)
      for (int i = 0; i < bytes; ++i)
        pcm.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
  }
  return pcm;
}

inline scoped_refptr<Buffer> ToBuffer(const std::vector<uint8_t>& bytes) {
  return Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

inline void AppendUnit(std::vector<uint8_t>* stream, const scoped_refptr<Buffer>& unit) {
  stream->insert(stream->end(), {0, 0, 0, 1});
  stream->insert(stream->end(), unit->data(), unit->data() + unit->size());
}

// The units of every record with their start codes put back, the header's SPS and PPS in front
// of each key picture, as a player would receive them.
inline std::vector<uint8_t> AnnexBStream(const VideoHeader& header,
                                         const std::vector<VideoEncodeData>& records) {
  std::vector<uint8_t> stream;
  for (const VideoEncodeData& record : records) {
    if (record.key_frame) {
      AppendUnit(&stream, header.sps);
      AppendUnit(&stream, header.pps);
    }
    for (const scoped_refptr<Buffer>& unit : record.units)
      AppendUnit(&stream, unit);
  }
  return stream;
}

// Raw AAC-LC frames behind ADTS headers made from a two-byte AudioSpecificConfig.
inline std::vector<uint8_t> AdtsStream(const uint8_t config[2],
                                       const std::vector<scoped_refptr<Buffer>>& frames) {
  const int object_type = config[0] >> 3;
  const int rate_index = ((config[0] & 0x07) << 1) | (config[1] >> 7);
  const int channels = (config[1] >> 3) & 0x0F;
  std::vector<uint8_t> stream;
  for (const scoped_refptr<Buffer>& frame : frames) {
    const size_t length = frame->size() + 7;
    const uint8_t header[7] = {
        0xFF, 0xF1,
        static_cast<uint8_t>(((object_type - 1) << 6) | (rate_index << 2) | (channels >> 2)),
        static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11)),
        static_cast<uint8_t>((length >> 3) & 0xFF),
        static_cast<uint8_t>(((length & 7) << 5) | 0x1F), 0xFC};
    stream.insert(stream.end(), header, header + 7);
    stream.insert(stream.end(), frame->data(), frame->data() + frame->size());
  }
  return stream;
}

// An FLV file of one audio stream: the AAC sequence header holding `config`, then one tag per
// frame, `frame_ms` apart.
inline std::vector<uint8_t> FlvAudio(const scoped_refptr<Buffer>& config,
                                     const std::vector<scoped_refptr<Buffer>>& frames,
                                     double frame_ms) {
  std::vector<uint8_t> file = {'F', 'L', 'V', 1, 0x04, 0, 0, 0, 9, 0, 0, 0, 0};
  auto tag = [&file](uint8_t packet_type, const scoped_refptr<Buffer>& payload, uint32_t ms) {
    const uint32_t data_size = payload->size() + 2;
    const uint8_t header[11] = {8,
                                static_cast<uint8_t>(data_size >> 16),
                                static_cast<uint8_t>(data_size >> 8),
                                static_cast<uint8_t>(data_size),
                                static_cast<uint8_t>(ms >> 16),
                                static_cast<uint8_t>(ms >> 8),
                                static_cast<uint8_t>(ms),
                                static_cast<uint8_t>(ms >> 24),
                                0, 0, 0};
    file.insert(file.end(), header, header + 11);
    file.push_back(0xAF);  // AAC, 44 kHz, 16-bit, stereo (FLV's fixed flags for AAC)
    file.push_back(packet_type);
    file.insert(file.end(), payload->data(), payload->data() + payload->size());
    const uint32_t tag_size = data_size + 11;
    file.insert(file.end(), {static_cast<uint8_t>(tag_size >> 24),
                             static_cast<uint8_t>(tag_size >> 16),
                             static_cast<uint8_t>(tag_size >> 8), static_cast<uint8_t>(tag_size)});
  };
  tag(0, config, 0);
  for (size_t i = 0; i < frames.size(); ++i)
    tag(1, frames[i], static_cast<uint32_t>(std::lround(static_cast<double>(i) * frame_ms)));
  return file;
}

// Runs a shell command, bounded to two minutes, and returns its standard output.
inline std::string Run(const std::string& command, int* status = nullptr) {
  return sorvetil::media_tools::RunCapture("timeout 120 " + command, status);
}

inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The value sox's "stat" effect prints for `name` ("Rough   frequency", "RMS     amplitude")
// after `effects` ("remix 1" for the first channel alone), or NaN when it printed none.
inline double SoxStat(const std::string& wav, const std::string& effects,
                      const std::string& name) {
  const std::string out = Run("sox '" + wav + "' -n " + effects + " stat 2>&1");
  const size_t at = out.find(name + ":");
  if (at == std::string::npos)
    return std::nan("");
  return std::atof(out.c_str() + at + name.size() + 1);
}

// The indices of the pictures ffprobe calls key frames in an H.264 file, and how many pictures
// it found.
inline std::vector<int> ProbedKeyPictures(const std::string& path, int* pictures) {
  // One "frame,<key_frame>" line per picture; side data has lines of its own.
  const std::string out =
      Run("ffprobe -v error -show_entries frame=key_frame -of csv '" + path + "'");
  std::vector<int> keys;
  *pictures = 0;
  size_t at = 0;
  while ((at = out.find("frame,", at)) != std::string::npos) {
    if (at == 0 || out[at - 1] == '\n') {
      if (out.compare(at, 7, "frame,1") == 0)
        keys.push_back(*pictures);
      ++*pictures;
    }
    at += 6;
  }
  return keys;
}

// The one event record the report library received, as "kind/code" with its first text entry
// ("3/12 true error_info protocol=rtp"); "none" or "several" otherwise.
inline std::string ReportedEvent(const ScopedReportCalls& reports) {
  const auto calls = reports.Calls("DURavozu::Report");
  if (calls.empty() || !calls[0])
    return "none";
  if (calls.size() > 1)
    return "several";
  int kind = 0;
  int code = 0;
  calls[0]->GetInteger("kind", &kind);
  calls[0]->GetInteger("code", &code);
  std::string text = std::to_string(kind) + "/" + std::to_string(code);
  const base::ListValue* texts = nullptr;
  const base::DictionaryValue* first = nullptr;
  bool flag = false;
  std::string group, key, value;
  if (calls[0]->GetList("texts", &texts) && texts->GetDictionary(0, &first) &&
      first->GetBoolean("flag", &flag) && flag && first->GetString("group", &group) &&
      first->GetString("key", &key) && first->GetString("value", &value))
    text += " true " + group + " " + key + "=" + value;
  return text;
}

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_TEST_ENCODER_TEST_SUPPORT_H_
