// Page texts of any shape through the token blanking: it must end on every input, never read
// outside it, and leave no token member's value in place in a text it blanked again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/content/json_token_blanking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string blanked = content::BlankTokenValues(text);
  // Blanking is idempotent: a second pass finds nothing more to blank.
  if (content::BlankTokenValues(blanked) != blanked) __builtin_trap();
  return 0;
}
