// Test helpers for reading type information: the texts a type library or a type description
// hands out as BSTRs, freed once read.
#ifndef PLATFORM_COM_TYPE_INFO_TEST_SUPPORT_H_
#define PLATFORM_COM_TYPE_INFO_TEST_SUPPORT_H_

#include <cstdio>
#include <string>

#include "platform/com/type_information.h"

namespace com::type_info_testing {

// An ASCII BSTR as text; `missing` for a null one.
inline std::string BstrText(BSTR text, const std::string& missing = "") {
  return text ? std::string(text, text + SysStringLen(text)) : missing;
}

// The name and help text GetDocumentation gives for `member` of an ITypeInfo (a member id) or
// an ITypeLib (a type's index, -1 for the library), as "name / help" with "-" for no help, or
// just the name; a failed call reads "error 0x...".
template <typename TypeObject, typename Member>
std::string DocumentationText(TypeObject* object, Member member, bool with_help = false) {
  BSTR name = nullptr;
  BSTR help = nullptr;
  const HRESULT result =
      object->GetDocumentation(member, &name, with_help ? &help : nullptr, nullptr, nullptr);
  if (result != S_OK) {
    char text[32];
    std::snprintf(text, sizeof(text), "error 0x%08X", static_cast<unsigned>(result));
    return text;
  }
  std::string out = BstrText(name, "-");
  if (with_help) out += " / " + BstrText(help, "-");
  SysFreeString(name);
  SysFreeString(help);
  return out;
}

}  // namespace com::type_info_testing

#endif  // PLATFORM_COM_TYPE_INFO_TEST_SUPPORT_H_
