/*
 * Fills a fixed-width field: at width 8, "abc" gets five zeroes, while ten bytes lose two.
 */
#include "engine/transport/common/text_field.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

void fill_text_field(char* field, size_t width, std::string_view text) {
  size_t copied = std::min(width, text.size());
  std::memcpy(field, text.data(), copied);
  std::memset(field + copied, 0, width - copied);
}

}  // namespace ostrel
