/*
 * Converts between BSTRs and strings by explicit length instead of a terminator, so a null
 * character inside a text does not cut it short.
 */
#include "plugins/activex/bstr_text.h"

#include "base/strings/utf_string_conversions.h"

namespace activex {

std::string Utf8FromBstr(BSTR text) {
  if (!text) return std::string();
  std::string utf8;
  base::UTF16ToUTF8(text, SysStringLen(text), &utf8);
  return utf8;
}

BSTR BstrFromUtf16(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR BstrFromUtf8(const std::string& text) { return BstrFromUtf16(base::UTF8ToUTF16(text)); }

}  // namespace activex
