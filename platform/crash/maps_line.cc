/*
 * Parses one maps line in place, with a cursor that only moves forward and stops at the given
 * length. ParseMapsLine chains its reads with ||, so the first field that does not match ends the
 * parse. What follows the inode and its padding becomes the path, which still points into the
 * caller's text.
 */
#include "platform/crash/maps_line.h"

namespace crash {
namespace {

// Reads the fields of a line one after another; each read moves past what it took.
class FieldReader {
 public:
  FieldReader(const char* text, std::size_t length) : text_(text), length_(length) {}

  bool Hex(std::uint64_t* value) { return Number(16, value); }
  bool Decimal(std::uint64_t* value) { return Number(10, value); }

  bool Char(char expected) {
    if (at_ >= length_ || text_[at_] != expected)
      return false;
    ++at_;
    return true;
  }

  // One of two characters; `*first` tells which one it was.
  bool EitherChar(char first_choice, char second_choice, bool* first) {
    if (at_ >= length_)
      return false;
    *first = text_[at_] == first_choice;
    if (!*first && text_[at_] != second_choice)
      return false;
    ++at_;
    return true;
  }

  void SkipSpaces() {
    while (at_ < length_ && text_[at_] == ' ')
      ++at_;
  }

  const char* rest() const { return text_ + at_; }
  std::size_t rest_length() const { return length_ - at_; }

 private:
  static int DigitValue(char c) {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    // Above both bases, so one comparison in Number ends the digits; in base 10 the letters a to f
    // (10 to 15) end them too.
    return 99;
  }

  bool Number(unsigned base, std::uint64_t* value) {
    std::uint64_t result = 0;
    std::size_t digits = 0;
    while (at_ < length_) {
      const int digit = DigitValue(text_[at_]);
      if (digit >= static_cast<int>(base))
        break;
      // Tested before multiplying, because unsigned overflow would wrap unnoticed. In base 16 a
      // result of 0x0fffffffffffffff still takes one more digit, 0x1000000000000000 does not.
      if (result > (UINT64_MAX - static_cast<unsigned>(digit)) / base)
        return false;  // would not fit in 64 bits
      result = result * base + static_cast<unsigned>(digit);
      ++digits;
      ++at_;
    }
    *value = result;
    // An empty field fails instead of reading as zero.
    return digits > 0;
  }

  const char* text_;
  std::size_t length_;
  std::size_t at_ = 0;
};

}  // namespace

bool ParseMapsLine(const char* text, std::size_t length, MapsLine* line) {
  FieldReader reader(text, length);
  std::uint64_t major = 0, minor = 0;
  if (!reader.Hex(&line->start) || !reader.Char('-') || !reader.Hex(&line->end) ||
      !reader.Char(' ') || !reader.EitherChar('r', '-', &line->readable) ||
      !reader.EitherChar('w', '-', &line->writable) ||
      !reader.EitherChar('x', '-', &line->executable) ||
      !reader.EitherChar('s', 'p', &line->shared) || !reader.Char(' ') ||
      !reader.Hex(&line->offset) || !reader.Char(' ') || !reader.Hex(&major) ||
      !reader.Char(':') || !reader.Hex(&minor) || !reader.Char(' ') ||
      !reader.Decimal(&line->inode)) {
    return false;
  }
  // The device numbers are read as 64 bits so that the range check comes before narrowing;
  // 0x100000000 would otherwise turn into 0.
  if (line->end < line->start || major > UINT32_MAX || minor > UINT32_MAX)
    return false;
  line->device_major = static_cast<std::uint32_t>(major);
  line->device_minor = static_cast<std::uint32_t>(minor);
  // For "12ab" the inode read stops at 12 and the 'a' is refused here; a line that ends right
  // after the inode passes.
  if (reader.rest_length() > 0 && !reader.Char(' '))
    return false;  // the inode runs straight into something else
  reader.SkipSpaces();
  line->path = reader.rest();
  line->path_length = reader.rest_length();
  return true;
}

}  // namespace crash
