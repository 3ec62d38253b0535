#include "service/base_additions/string_to_int_default.h"

#include "base/strings/string_number_conversions.h"

namespace base {

int64_t StringToInt64Default(StringPiece input, int64_t default_value) {
  int64_t result = default_value;
  // Only the leading number matters here, not whether the whole text was one.
  StringToInt64(input, &result);
  return result;
}

int32_t StringToIntDefault(StringPiece input, int32_t default_value) {
  int result = default_value;
  StringToInt(input, &result);
  return result;
}

}  // namespace base
