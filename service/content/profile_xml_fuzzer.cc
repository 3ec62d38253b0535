// profile.xml as a hostile local program could leave it beside the service.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/content/profile_xml_reader.h"
#include "service/media/base/media_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  media::MediaParams general, hd;
  media::AudioProcessParams audio;
  bool auto_reduce = true;
  content::ProfileXmlTargets targets;
  targets.general = &general;
  targets.hd = &hd;
  targets.audio = &audio;
  targets.auto_reduce = &auto_reduce;
  content::ApplyProfileXml(std::string(reinterpret_cast<const char*>(data), size), targets);
  return 0;
}
