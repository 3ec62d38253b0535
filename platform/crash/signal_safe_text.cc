/*
 * Appends text to a caller's buffer, keeping it terminated after each call. The number formatters
 * fill a small local array from its end, lowest digit first, and hand the result to the
 * length-taking Append, the one place that cuts and records it.
 */
#include "platform/crash/signal_safe_text.h"

namespace crash {

SignalSafeText::SignalSafeText(char* buffer, std::size_t capacity)
    : buffer_(buffer), capacity_(capacity) {
  buffer_[0] = '\0';
}

SignalSafeText& SignalSafeText::Append(const char* text) {
  if (!text)
    return *this;
  std::size_t length = 0;
  while (text[length])
    ++length;
  return Append(text, length);
}

SignalSafeText& SignalSafeText::Append(const char* text, std::size_t length) {
  // One byte stays kept for the terminator. As length_ never exceeds capacity_ - 1, this cannot
  // wrap.
  const std::size_t room = capacity_ - 1 - length_;
  if (length > room) {
    length = room;
    complete_ = false;
  }
  for (std::size_t i = 0; i < length; ++i)
    buffer_[length_ + i] = text[i];
  length_ += length;
  buffer_[length_] = '\0';
  return *this;
}

SignalSafeText& SignalSafeText::AppendDecimal(std::int64_t value) {
  if (value >= 0)
    return AppendUnsigned(static_cast<std::uint64_t>(value));
  Append("-", 1);
  // Negating in unsigned arithmetic also holds for the smallest value.
  return AppendUnsigned(0 - static_cast<std::uint64_t>(value));
}

SignalSafeText& SignalSafeText::AppendUnsigned(std::uint64_t value) {
  // Exactly enough for the largest value, 18446744073709551615.
  char digits[20];
  std::size_t count = 0;
  do {
    digits[sizeof(digits) - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  return Append(digits + sizeof(digits) - count, count);
}

SignalSafeText& SignalSafeText::AppendHex(std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  // "0x" and the 16 digits of a full 64-bit value.
  char digits[18];
  std::size_t count = 0;
  do {
    digits[sizeof(digits) - 1 - count++] = kHex[value & 0xf];
    value >>= 4;
  } while (value);
  digits[sizeof(digits) - 1 - count++] = 'x';
  digits[sizeof(digits) - 1 - count++] = '0';
  return Append(digits + sizeof(digits) - count, count);
}

}  // namespace crash
