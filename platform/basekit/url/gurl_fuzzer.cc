// URL texts from servers (redirect targets): parsing never fails badly, and a valid result
// parses again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "url/gurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GURL url(std::string(reinterpret_cast<const char*>(data), size));
  if (url.is_valid()) {
    GURL again(url.text());
    if (!again.is_valid() || again.text() != url.text()) abort();
    (void)url.EffectiveIntPort();
  }
  return 0;
}
