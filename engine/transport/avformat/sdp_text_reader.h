// Reading the values of SDP lines: words, separated fields and leading numbers, with every
// kept piece bounded to the size its field allows.
#ifndef ENGINE_TRANSPORT_AVFORMAT_SDP_TEXT_READER_H_
#define ENGINE_TRANSPORT_AVFORMAT_SDP_TEXT_READER_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/transport/util/hex_digit.h"

namespace avformat {

// The characters skipped before a word or field.
inline constexpr std::string_view kSdpBlanks = " \t\r\n";

// A cursor over one line's value. Every read moves past the whole piece it reads, also when
// only the first `max_kept` characters of it are returned.
class SdpTextReader {
 public:
  // Most characters kept of a word or of a field that has no size of its own.
  static constexpr size_t kMaxWord = 63;

  explicit SdpTextReader(std::string_view text) : text_(text) {}

  // Skips blanks, then reads up to the next space, tab, LF, VT, FF or CR.
  std::string Word(size_t max_kept = kMaxWord);
  // Skips blanks, then reads up to the first of `stops` (or the end).
  std::string Until(std::string_view stops, size_t max_kept = kMaxWord);
  // Skips one "/" when present, then reads like Until.
  std::string Separated(std::string_view stops, size_t max_kept = kMaxWord);
  // Moves past `prefix` and returns true when the rest starts with it.
  bool Consume(std::string_view prefix);
  // Moves past one `c` when the rest starts with it.
  void Skip(char c);
  void SkipBlanks();

  bool AtEnd() const { return position_ >= text_.size(); }
  std::string_view Rest() const { return text_.substr(position_); }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

// The leading decimal number of `text` (leading white space and one sign allowed; 0 without
// digits). Values beyond the int64 range stop at its limits.
int64_t ReadLeadingNumber(std::string_view text);

// The same, saturated to the range of T, so that a 19-digit session id or a port of 70000
// lands on the largest value its field can hold instead of wrapping.
template <typename T>
T ReadNumber(std::string_view text) {
  int64_t value = ReadLeadingNumber(text);
  if (value < static_cast<int64_t>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  if (value > static_cast<int64_t>(std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

using ostrel::HexDigitValue;

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_SDP_TEXT_READER_H_
