// Text built in a fixed buffer with no allocation and no locale: for the crashed context,
// where a dump path or a log line has to be formatted while the heap may be broken. What
// does not fit is cut off and remembered, so a caller can tell a whole text from a part.
#ifndef PLATFORM_CRASH_SIGNAL_SAFE_TEXT_H_
#define PLATFORM_CRASH_SIGNAL_SAFE_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace crash {

class SignalSafeText {
 public:
  // `buffer` holds `capacity` bytes (at least 1); the text in it is always NUL-terminated.
  SignalSafeText(char* buffer, std::size_t capacity);
  SignalSafeText(const SignalSafeText&) = delete;
  SignalSafeText& operator=(const SignalSafeText&) = delete;

  SignalSafeText& Append(const char* text);  // a null text appends nothing
  SignalSafeText& Append(const char* text, std::size_t length);
  SignalSafeText& AppendDecimal(std::int64_t value);
  SignalSafeText& AppendUnsigned(std::uint64_t value);
  // "0x" and lower-case hex digits, no leading zeros.
  SignalSafeText& AppendHex(std::uint64_t value);

  const char* c_str() const { return buffer_; }
  std::size_t length() const { return length_; }
  // False once anything had to be cut off.
  bool complete() const { return complete_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool complete_ = true;
};

}  // namespace crash

#endif  // PLATFORM_CRASH_SIGNAL_SAFE_TEXT_H_
