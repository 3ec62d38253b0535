// Fixed-width text fields of the request records (tokens, user agent).
#ifndef ENGINE_TRANSPORT_COMMON_TEXT_FIELD_H_
#define ENGINE_TRANSPORT_COMMON_TEXT_FIELD_H_

#include <cstddef>
#include <string_view>

namespace ostrel {

// Copies at most `width` bytes of `text` into `field` and zeroes the rest. A text of `width`
// bytes or more fills the field completely and leaves it without a terminating zero: the
// field is a byte field of the wire format, not a C string.
void fill_text_field(char* field, size_t width, std::string_view text);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_TEXT_FIELD_H_
