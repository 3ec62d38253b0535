/*
 * Turns integers and doubles into decimal text and back. The integer writers share one to_chars
 * template, and the four integer readers share ParseInteger, which writes the leading number to
 * the output even when it returns false. DoubleToString takes the shortest digits from to_chars
 * and lays them out itself, while StringToDouble relies on from_chars and rejects what the strict
 * form excludes.
 */
#include "base/strings/string_number_conversions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <type_traits>

namespace base {

namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename T>
std::string UnsignedOrSignedToString(T value) {
  // The longest 64-bit texts, "-9223372036854775808" and "18446744073709551615", have 20
  // characters, so to_chars cannot run out of room. It writes no terminator, hence the pointer
  // pair.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

// Accumulates digits with saturation so that a long run of digits pins the value at the
// limit instead of wrapping; the caller still learns that the text was out of range.
template <typename T>
bool ParseInteger(StringPiece input, T* output) {
  size_t pos = 0;
  // Leading blanks clear this without stopping the parse, so " 12" stores 12 yet returns false.
  bool valid = true;
  while (pos < input.size() && IsAsciiSpace(input[pos])) {
    ++pos;
    valid = false;
  }
  bool negative = false;
  if (pos < input.size() && (input[pos] == '-' || input[pos] == '+')) {
    negative = input[pos] == '-';
    ++pos;
  }
  if (negative && !std::is_signed_v<T>) {
    // No unsigned value has a minus sign; "-0" is the only text that could be read.
    *output = 0;
    valid = false;
  }
  T value = 0;
  size_t digits = 0;
  bool saturated = false;
  for (; pos < input.size() && input[pos] >= '0' && input[pos] <= '9'; ++pos, ++digits) {
    if (saturated) continue;
    int digit = input[pos] - '0';
    if (!negative) {
      // Testing before multiplying keeps the arithmetic in range. For a 32-bit int at 214748364,
      // digit 7 gives the bound 214748364 and passes, while digit 8 gives 214748363 and saturates.
      if (value > (std::numeric_limits<T>::max() - digit) / 10) {
        value = std::numeric_limits<T>::max();
        saturated = true;
      } else {
        value = static_cast<T>(value * 10 + digit);
      }
    } else if constexpr (std::is_signed_v<T>) {
      // Negative numbers are built downwards because the minimum's magnitude is one more than the
      // maximum, so "-2147483648" never passes through an unrepresentable positive value.
      if (value < (std::numeric_limits<T>::min() + digit) / 10) {
        value = std::numeric_limits<T>::min();
        saturated = true;
      } else {
        value = static_cast<T>(value * 10 - digit);
      }
    }
  }
  if (negative && !std::is_signed_v<T>) return false;
  *output = value;
  return valid && !saturated && digits > 0 && pos == input.size();
}

}  // namespace

std::string IntToString(int value) { return UnsignedOrSignedToString(value); }
std::string UintToString(unsigned value) { return UnsignedOrSignedToString(value); }
std::string Int64ToString(int64_t value) { return UnsignedOrSignedToString(value); }
std::string Uint64ToString(uint64_t value) { return UnsignedOrSignedToString(value); }

std::string DoubleToString(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";

  std::string out;
  // signbit also catches -0.0, which a comparison with zero would miss, so it prints as "-0".
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) {
    out.push_back('0');
    return out;
  }
  // The shortest round-trip digits come from to_chars; only their layout is ours.
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);
  size_t e = scientific.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i) {
    if (scientific[i] != '.') digits.push_back(scientific[i]);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // atoi accepts the signed, zero-padded exponent, such as "+01" in "1.225e+01" for 12.25.
  int exponent = std::atoi(scientific.c_str() + e + 1);
  // Position of the decimal point counted from the first digit.
  int point = exponent + 1;
  int count = static_cast<int>(digits.size());

  // The upper bound depends on the digit count, allowing at most five padding zeros: 100000 has
  // point 6 and count 1 and stays plain, 1e6 has point 7 and becomes "1e06", and 1.5e6 with count
  // 2 is still "1500000".
  if (point <= -4 || point > count + 5) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    int shown = point - 1;
    if (shown < 0) {
      out.push_back('-');
      shown = -shown;
    }
    std::string exp_digits = IntToString(shown);
    if (exp_digits.size() < 2) out.push_back('0');
    out += exp_digits;
  } else if (point <= 0) {
    out.push_back('.');
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return out;
}

bool StringToInt(StringPiece input, int* output) { return ParseInteger(input, output); }
bool StringToInt64(StringPiece input, int64_t* output) { return ParseInteger(input, output); }
bool StringToUint(StringPiece input, unsigned* output) { return ParseInteger(input, output); }
bool StringToUint64(StringPiece input, uint64_t* output) {
  return ParseInteger(input, output);
}

bool StringToDouble(StringPiece input, double* output) {
  *output = 0;
  if (input.empty() || IsAsciiSpace(input.front())) return false;
  const char* begin = input.data();
  if (*begin == '+') return false;
  // When the number is out of range, from_chars leaves the output at the 0 set above, but text
  // such as "1x" fails with the 1 already stored.
  auto result = std::from_chars(begin, begin + input.size(), *output);
  if (result.ec == std::errc::result_out_of_range) return false;
  // from_chars reads "nan" and "inf" successfully, so finiteness needs its own test.
  return result.ec == std::errc() && result.ptr == begin + input.size() &&
         std::isfinite(*output);
}

}  // namespace base
