// Random (version 4) GUIDs in their text form, as dump files and other unique names use.
#ifndef BASE_STRINGS_GUID_H_
#define BASE_STRINGS_GUID_H_

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX" in upper-case hexadecimal, Y one of 8, 9, A, B.
std::string GenerateGUID();

// True for the 36-character form with hexadecimal digits of either case.
bool IsValidGUID(StringPiece guid);

}  // namespace base

#endif  // BASE_STRINGS_GUID_H_
