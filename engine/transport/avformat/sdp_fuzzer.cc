// Feeds arbitrary bytes to the SDP reader, then writes the model back out and reads that text
// again, so both directions run over whatever the reader accepted. The text is also read with a
// media filter (the play session's: the first H.264 and the first AAC record), whose records
// must be those of the whole reading that the filter takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/transport/avformat/sdp.h"
#include "engine/transport/log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    ostrel::LogSetLevel(ostrel::kLogNon);
    return true;
  }();
  (void)quiet;
  if (size == 0)
    return 0;
  // The first byte picks how much of the text counts, so lines cut by the length are read too.
  size_t length = data[0] == 0 ? size - 1 : (size - 1) * data[0] / 255;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  avformat::SdpInfo info;
  info.Parse(text.c_str(), length);
  std::unique_ptr<ostrel::SessionDescription> description = info.ToSessionDescription();
  std::string generated = info.Generate();
  avformat::SdpInfo again;
  again.Parse(generated);
  avformat::SdpInfo from_record;
  from_record.FromSessionDescription(*description);
  from_record.Generate();

  bool video_kept = false;
  bool audio_kept = false;
  const auto played = [&video_kept, &audio_kept](const avformat::SdpMedia& media) {
    if (!video_kept && avformat::IsH264Media(media)) return video_kept = true;
    if (!audio_kept && avformat::IsAacMedia(media)) return audio_kept = true;
    return false;
  };
  avformat::SdpInfo filtered;
  filtered.Parse(text.c_str(), length, played);
  video_kept = false;
  audio_kept = false;
  std::vector<const avformat::SdpMedia*> expected;
  for (const auto& media : info.media()) {
    if (played(*media)) expected.push_back(media.get());
  }
  if (filtered.media().size() != expected.size())
    std::abort();
  for (size_t i = 0; i < expected.size(); ++i) {
    const avformat::SdpMedia& kept = *filtered.media()[i];
    if (kept.payload_type != expected[i]->payload_type ||
        kept.encoding_name != expected[i]->encoding_name ||
        kept.extradata != expected[i]->extradata ||
        kept.connection_address != expected[i]->connection_address)
      std::abort();
  }
  return 0;
}
