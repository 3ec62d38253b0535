/*
 * Converts the page's NPVariant arguments to C++ values without ever reporting an error. Each
 * accessor fetches its argument through At, which gives null beyond the count, and reads a union
 * member only after checking the type tag that belongs to it.
 */
#include "plugins/npapi/np_arguments.h"

#include <cmath>

namespace npapi {

int32_t TruncateToInt32(double value) {
  // 2^63: every double below it in magnitude truncates to a valid int64.
  constexpr double kLimit = 9223372036854775808.0;
  // The cast below is undefined for values outside int64. The bounds differ because -2^63 fits and
  // 2^63 does not.
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return 0;
  // Going through unsigned keeps just the low 32 bits: 4294967297.5 truncates to 4294967297, which
  // is 2^32 + 1, and gives 1.
  const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(value));
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

std::string NPArguments::Text(uint32_t i) const {
  const NPVariant* arg = At(i);
  if (!arg || arg->type != NPVariantType_String || !arg->value.stringValue.UTF8Characters)
    return std::string();
  // The length is passed on because the characters need not end in a NUL and may contain one.
  return std::string(arg->value.stringValue.UTF8Characters, arg->value.stringValue.UTF8Length);
}

int32_t NPArguments::Int(uint32_t i) const {
  const NPVariant* arg = At(i);
  if (!arg) return 0;
  if (arg->type == NPVariantType_Int32) return arg->value.intValue;
  if (arg->type == NPVariantType_Double) return TruncateToInt32(arg->value.doubleValue);
  return 0;
}

bool NPArguments::Flag(uint32_t i) const {
  const NPVariant* arg = At(i);
  if (arg && arg->type == NPVariantType_Bool) return arg->value.boolValue;
  // Numbers are truncated before the test, so 0.5 counts as false; so does any string, even
  // "true".
  return Int(i) != 0;
}

double NPArguments::Double(uint32_t i) const {
  const NPVariant* arg = At(i);
  if (!arg) return 0.0;
  if (arg->type == NPVariantType_Double) return arg->value.doubleValue;
  if (arg->type == NPVariantType_Int32) return arg->value.intValue;
  return 0.0;
}

}  // namespace npapi
