// Calls a function of an interface from its place in the interface's function table, with
// arguments whose kinds are known only when the program runs: what automation does to call a
// dual interface's function through its type information.
#ifndef PLATFORM_COM_INTERFACE_CALL_H_
#define PLATFORM_COM_INTERFACE_CALL_H_

#include <cstddef>
#include <span>

#include "platform/com/type_description.h"
#include "platform/com/variant.h"

namespace com {

// Calls function `slot` of the interface `instance` points to, with the interface pointer
// first, then each argument of `values` as its kind in `kinds` says (bstrVal, lVal, dblVal or
// boolVal; at most kMaxFunctionParams of them), then `text_result` when it is not null; the
// function answers an HRESULT. The interface keeps the platform's binary layout: its first word
// points to its table of functions in declaration order, IUnknown's three first, and each is
// called as a plain function whose first argument is the interface pointer, which is how the
// compiler calls a virtual function of an interface class without a virtual destructor.
HRESULT CallInterfaceFunction(void* instance, std::size_t slot, std::span<const ParamKind> kinds,
                              const VARIANT* values, BSTR* text_result);

}  // namespace com

#endif  // PLATFORM_COM_INTERFACE_CALL_H_
