// Conversions between numbers and their decimal text.
#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <cstdint>
#include <string>

#include "base/strings/string_piece.h"

namespace base {

std::string IntToString(int value);
std::string UintToString(unsigned value);
std::string Int64ToString(int64_t value);
std::string Uint64ToString(uint64_t value);

// The shortest text that reads back to exactly `value`. Fractions below one carry no leading
// zero (0.5 gives ".5"), large and tiny magnitudes use an exponent with at least two digits
// ("1e21", "1e-05"), and non-finite values give "Infinity", "-Infinity" or "NaN".
std::string DoubleToString(double value);

// Decimal text to integer. The whole text must be one number (an optional sign and digits)
// for the result to be true; the output is written in every case with the value of the
// leading number: leading white space is skipped, parsing stops at the first other character,
// no digits give 0 and a value out of range saturates at the type's limit. So "  12ab" gives
// 12 and false, and callers that only want the leading number may ignore the result.
bool StringToInt(StringPiece input, int* output);
bool StringToInt64(StringPiece input, int64_t* output);
bool StringToUint(StringPiece input, unsigned* output);
bool StringToUint64(StringPiece input, uint64_t* output);

// Strict decimal floating-point text (the whole text, no blanks) to double.
bool StringToDouble(StringPiece input, double* output);

}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
