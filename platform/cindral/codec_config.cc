#include "platform/cindral/codec_config.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>

#include "rapidjson/document.h"

namespace cindral {

namespace {

// The largest text taken: a codec's parameters are about a kilobyte.
constexpr size_t kMaxTextSize = 64 * 1024;

// A member's value as text; empty for a value of another kind, which no reader can use.
using Members = std::map<std::string, std::optional<std::string>, std::less<>>;

// The members of "codecParams"; JSON integers are taken as their decimal text.
std::optional<Members> ReadMembers(std::string_view json) {
  if (json.size() > kMaxTextSize)
    return std::nullopt;
  rapidjson::Document document;
  // Iterative, so a deeply nested text cannot exhaust the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  // Read through const values only: the mixed const and non-const iterator comparisons are
  // ambiguous under C++20.
  const rapidjson::Value& root = document;
  if (document.HasParseError() || !root.IsObject())
    return std::nullopt;
  const rapidjson::Value::ConstMemberIterator found = root.FindMember("codecParams");
  if (found == root.MemberEnd() || !found->value.IsObject())
    return std::nullopt;
  const rapidjson::Value& params = found->value;
  Members members;
  for (auto it = params.MemberBegin(); it != params.MemberEnd(); ++it) {
    const rapidjson::Value::Member& member = *it;
    std::optional<std::string> value;
    if (member.value.IsString())
      value.emplace(member.value.GetString(), member.value.GetStringLength());
    else if (member.value.IsInt64())
      value = std::to_string(member.value.GetInt64());
    // A name given twice counts as its first.
    members.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                    std::move(value));
  }
  return members;
}

std::optional<std::string> Text(const Members& members, std::string_view key) {
  const auto found = members.find(key);
  return found == members.end() ? std::nullopt : found->second;
}

// A whole decimal number from `low` to `high`; nothing otherwise.
std::optional<int> Number(const Members& members, std::string_view key, int low, int high) {
  const std::optional<std::string> text = Text(members, key);
  if (!text || text->empty())
    return std::nullopt;
  int64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high)
    return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<VideoCodecConfig> ParseVideoCodecConfig(std::string_view json) {
  const std::optional<Members> members = ReadMembers(json);
  if (!members)
    return std::nullopt;
  const auto codec = Number(*members, "video_codec_id", kVideoCodecIdH264, kVideoCodecIdH264);
  const auto width = Number(*members, "width", 16, 4096);
  const auto height = Number(*members, "height", 16, 4096);
  const auto frame_rate = Number(*members, "frame_rate", 1, 120);
  const auto gop_size = Number(*members, "gop_size", 1, 1000);
  const auto bit_rate = Number(*members, "video_bits_rate", 1000, 100000000);
  const auto max_bit_rate = Number(*members, "max_bits_rate", 1000, 200000000);
  const auto preset = Text(*members, "preset");
  if (!codec || !width || !height || !frame_rate || !gop_size || !bit_rate || !max_bit_rate ||
      !preset)
    return std::nullopt;
  // 4:2:0 pictures have whole chroma rows and columns only at even sizes.
  if (*width % 2 != 0 || *height % 2 != 0)
    return std::nullopt;
  VideoCodecConfig config;
  config.width = *width;
  config.height = *height;
  config.frame_rate = *frame_rate;
  config.gop_size = *gop_size;
  config.bit_rate_bps = *bit_rate;
  config.max_bit_rate_bps = std::max(*max_bit_rate, *bit_rate);
  config.preset = *preset;
  return config;
}

std::optional<AudioCodecConfig> ParseAudioCodecConfig(std::string_view json) {
  const std::optional<Members> members = ReadMembers(json);
  if (!members)
    return std::nullopt;
  const auto codec = Number(*members, "audio_codec_id", kAudioCodecIdAac, kAudioCodecIdAac);
  const auto sample_rate = Number(*members, "in_sample_rate", 16000, 96000);
  const auto out_sample_rate = Number(*members, "out_sample_rate", 16000, 96000);
  const auto channels = Number(*members, "in_channel_count", 1, 8);
  const auto bit_rate = Number(*members, "audio_bits_rate", 8000, 320000);
  const auto frame_size = Number(*members, "frame_size", kAudioFrameSize, kAudioFrameSize);
  if (!codec || !sample_rate || !out_sample_rate || !channels || !bit_rate || !frame_size)
    return std::nullopt;
  // The encoder converts the channels and halves the rate, nothing more.
  if (*out_sample_rate != *sample_rate || *sample_rate % 2 != 0)
    return std::nullopt;
  AudioCodecConfig config;
  config.sample_rate = *sample_rate;
  config.channels = *channels;
  config.bit_rate_bps = *bit_rate;
  config.frame_size = *frame_size;
  return config;
}

}  // namespace cindral
