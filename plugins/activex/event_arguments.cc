/*
 * Builds an event's VARIANT array through chained calls. Each setter gets an empty value from Next
 * and fills in the type and the matching member; the destructor clears the values, which frees the
 * BSTRs the text setters made.
 */
#include "plugins/activex/event_arguments.h"

#include "plugins/activex/bstr_text.h"

namespace activex {

EventArguments::EventArguments() = default;

EventArguments::~EventArguments() {
  for (VARIANT& value : values_) VariantClear(&value);
}

// The reference holds only until the next call, as inserting at the front moves the other values.
// Adding "a" and then 1 leaves 1, "a".
VARIANT& EventArguments::Next() {
  VARIANT value;
  VariantInit(&value);
  // Each argument goes before the ones already given.
  values_.insert(values_.begin(), value);
  return values_.front();
}

EventArguments& EventArguments::Text(const std::u16string& text) {
  VARIANT& value = Next();
  value.vt = VT_BSTR;
  value.bstrVal = BstrFromUtf16(text);
  return *this;
}

EventArguments& EventArguments::Text(const std::string& utf8) {
  VARIANT& value = Next();
  value.vt = VT_BSTR;
  value.bstrVal = BstrFromUtf8(utf8);
  return *this;
}

EventArguments& EventArguments::Long(LONG number) {
  VARIANT& value = Next();
  value.vt = VT_I4;
  value.lVal = number;
  return *this;
}

EventArguments& EventArguments::Double(double number) {
  VARIANT& value = Next();
  value.vt = VT_R8;
  value.dblVal = number;
  return *this;
}

EventArguments& EventArguments::Bool(bool flag) {
  VARIANT& value = Next();
  value.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the flag is mapped and not simply assigned.
  value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return *this;
}

}  // namespace activex
