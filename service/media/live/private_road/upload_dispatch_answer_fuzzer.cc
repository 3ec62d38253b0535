// The upload-address service's answer as a hostile server would send it: the body read into
// publish parameters, and the blanked form that log lines and reports quote.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/media/live/private_road/upload_dispatch_answer.h"
#include "service/media/live/private_road/upload_dispatch_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  media::LiveParams kept;
  const media::DispatchAnswer answer = media::ReadUploadDispatchAnswer(200, body, &kept);
  if (answer.params.has_value() == !answer.failures.empty()) __builtin_trap();
  const std::string blanked = media::BlankJsonStringMember(body, "UploadToken");
  if (blanked.size() > body.size()) __builtin_trap();
  return 0;
}
