// IDispatch over a method table compiled into the module, which matches its type library:
// each method's name, DISPID and parameter kinds. Names are found without regard to ASCII
// case, as automation finds them. Arguments are taken as automation passes them (the last one
// first) and coerced to the parameter's kind with VariantChangeType; a call whose count or
// kinds do not fit is refused with the automation error and the method is not called.
#ifndef PLATFORM_COM_CONTROL_DISPATCH_TABLE_H_
#define PLATFORM_COM_CONTROL_DISPATCH_TABLE_H_

#include <cstddef>
#include <functional>
#include <span>

#include "platform/com/dispatch.h"

namespace com {

enum class ParamKind { kText, kLong, kDouble, kBool };

inline constexpr std::size_t kMaxDispatchParams = 4;

struct DispatchMethod {
  const char16_t* name;
  DISPID id;
  std::size_t param_count;
  ParamKind params[kMaxDispatchParams];
  // An [out, retval] BSTR.
  bool returns_text;
};

using DispatchTable = std::span<const DispatchMethod>;

// The method of `id`, or null.
const DispatchMethod* FindDispatchMethod(DispatchTable table, DISPID id);

// names[0] is a method's name; the other names (of its parameters) are not known and answer
// DISPID_UNKNOWN with DISP_E_UNKNOWNNAME, as does an unknown method name.
HRESULT GetIDsOfNamesFromTable(DispatchTable table, REFIID iid, LPOLESTR* names, UINT count,
                               DISPID* ids);

// Calls the method with the arguments converted in declaration order: VT_BSTR (a null BSTR
// stays null), VT_I4, VT_R8 or VT_BOOL as its parameters say. `text_result` receives a
// method's text result, which the table's caller hands on in `result` (VT_BSTR) or frees.
using DispatchCall =
    std::function<HRESULT(const DispatchMethod& method, const VARIANT* arguments, BSTR* text_result)>;
HRESULT InvokeFromTable(DispatchTable table, DISPID id, REFIID iid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, UINT* argument_error,
                        const DispatchCall& call);

}  // namespace com

#endif  // PLATFORM_COM_CONTROL_DISPATCH_TABLE_H_
