// Bytes as lower-case hex text, the form tests hand to outside tools and print in failures.
#ifndef BASE_TEST_HEX_TEXT_H_
#define BASE_TEST_HEX_TEXT_H_

#include <string>

namespace base {

inline std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace base

#endif  // BASE_TEST_HEX_TEXT_H_
