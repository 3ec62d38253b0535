// The kit's 32-bit hash of a byte string (Paul Hsieh's SuperFastHash). Device ids the page
// sees are this hash of the device's unique id, so its value must never change.
#ifndef BASE_STRINGS_SUPER_FAST_HASH_H_
#define BASE_STRINGS_SUPER_FAST_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

// 0 for empty input. Trailing bytes enter the hash as signed chars, as the original does.
uint32_t SuperFastHash(const char* data, size_t length);

inline uint32_t Hash(const std::string& text) { return SuperFastHash(text.data(), text.size()); }

}  // namespace base

#endif  // BASE_STRINGS_SUPER_FAST_HASH_H_
