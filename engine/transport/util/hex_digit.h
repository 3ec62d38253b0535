// The value of one hexadecimal digit, in either case.
#ifndef ENGINE_TRANSPORT_UTIL_HEX_DIGIT_H_
#define ENGINE_TRANSPORT_UTIL_HEX_DIGIT_H_

namespace ostrel {

// 0..15, or -1 for a character that is not a hex digit.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_HEX_DIGIT_H_
