// Texts between automation and the launcher: BSTRs are UTF-16 with a length of their own (a
// null BSTR is the empty text), the launcher's texts are UTF-8.
#ifndef PLUGINS_ACTIVEX_BSTR_TEXT_H_
#define PLUGINS_ACTIVEX_BSTR_TEXT_H_

#include <string>

#include "platform/com/variant.h"

namespace activex {

std::string Utf8FromBstr(BSTR text);
// A new BSTR of the text; null only when it cannot be allocated.
BSTR BstrFromUtf16(const std::u16string& text);
BSTR BstrFromUtf8(const std::string& text);

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_BSTR_TEXT_H_
