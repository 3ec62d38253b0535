// The leading decimal number of a text, for texts that name a number but may carry more (the
// page's stream ids and aliases, ini values). The result is always the kit's conversion of the
// text: leading white space is skipped, an optional sign is taken, digits are read up to the
// first other character, no digits give 0 and a value out of range gives the type's largest or
// smallest value. `default_value` is never the answer: the kit's conversion writes its result
// in every case; the parameter stays because the callers' code reads as if it could be.
#ifndef SERVICE_BASE_ADDITIONS_STRING_TO_INT_DEFAULT_H_
#define SERVICE_BASE_ADDITIONS_STRING_TO_INT_DEFAULT_H_

#include <cstdint>

#include "base/strings/string_piece.h"

namespace base {

int64_t StringToInt64Default(StringPiece input, int64_t default_value);
int32_t StringToIntDefault(StringPiece input, int32_t default_value);

}  // namespace base

#endif  // SERVICE_BASE_ADDITIONS_STRING_TO_INT_DEFAULT_H_
