// Feeds arbitrary bytes to the SDP reader, then writes the model back out and reads that text
// again, so both directions run over whatever the reader accepted.
#include <cstddef>
#include <cstdint>
#include <string>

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
  return 0;
}
