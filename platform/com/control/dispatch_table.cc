/*
 * Looks up methods in a constant table by name or DISPID and calls them for IDispatch.
 * InvokeFromTable checks the request, converts the arguments into a local block in declaration
 * order, runs the callback on them and then moves a text result to the caller or frees it. The
 * converted values are released on the failing paths too, since the block clears them in its
 * destructor.
 */
#include "platform/com/control/dispatch_table.h"

#include "platform/com/ole_control.h"

namespace com {

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool SameName(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  }
  // Equal only when both ended together: "Pan" against "Pans" compares the null with s and fails.
  return *a == *b;
}

VARTYPE TypeOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::kText:
      return VT_BSTR;
    case ParamKind::kLong:
      return VT_I4;
    case ParamKind::kDouble:
      return VT_R8;
    case ParamKind::kBool:
      return VT_BOOL;
  }
  return VT_EMPTY;
}

// The converted arguments of one call, cleared when it is done.
class ConvertedArguments {
 public:
  ConvertedArguments() {
    // VariantChangeType and VariantClear both need initialized variants, also those the call never
    // fills.
    for (VARIANT& value : values_) VariantInit(&value);
  }
  ~ConvertedArguments() {
    for (VARIANT& value : values_) VariantClear(&value);
  }
  ConvertedArguments(const ConvertedArguments&) = delete;
  ConvertedArguments& operator=(const ConvertedArguments&) = delete;

  VARIANT* values() { return values_; }

 private:
  VARIANT values_[kMaxDispatchParams];
};

}  // namespace

const DispatchMethod* FindDispatchMethod(DispatchTable table, DISPID id) {
  for (const DispatchMethod& method : table) {
    if (method.id == id) return &method;
  }
  return nullptr;
}

HRESULT GetIDsOfNamesFromTable(DispatchTable table, REFIID iid, LPOLESTR* names, UINT count,
                               DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (names[0]) {
    for (const DispatchMethod& method : table) {
      if (SameName(names[0], method.name)) {
        ids[0] = method.id;
        break;
      }
    }
  }
  // A known method name asked with a parameter name gives ids[0] its DISPID and ids[1]
  // DISPID_UNKNOWN, and the call as a whole still fails.
  if (ids[0] == DISPID_UNKNOWN || count > 1) hr = DISP_E_UNKNOWNNAME;
  return hr;
}

HRESULT InvokeFromTable(DispatchTable table, DISPID id, REFIID iid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, UINT* argument_error,
                        const DispatchCall& call) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const DispatchMethod* method = FindDispatchMethod(table, id);
  // Script engines call methods as methods, often also as property gets.
  if (!method || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  const UINT given = params ? params->cArgs : 0;
  if (params && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  if (given != method->param_count) return DISP_E_BADPARAMCOUNT;
  if (given > 0 && !params->rgvarg) return E_INVALIDARG;
  ConvertedArguments arguments;
  for (std::size_t i = 0; i < method->param_count; ++i) {
    // Parameter i is the (count - 1 - i)-th of the block.
    const UINT position = static_cast<UINT>(method->param_count - 1 - i);
    // With 3 parameters, parameter 0 comes from rgvarg[2] and parameter 2 from rgvarg[0].
    // argument_error gets the index in rgvarg, not the parameter's number.
    const HRESULT hr = VariantChangeType(&arguments.values()[i], &params->rgvarg[position], 0,
                                         TypeOf(method->params[i]));
    if (FAILED(hr)) {
      if (argument_error) *argument_error = position;
      // A kind this layer does not know is as much a mismatch for the page as any other.
      return hr == DISP_E_BADVARTYPE ? DISP_E_TYPEMISMATCH : hr;
    }
  }
  BSTR text = nullptr;
  const HRESULT hr = call(*method, arguments.values(), method->returns_text ? &text : nullptr);
  // Without a text, or after a failure, the caller gets VT_EMPTY. The refusals above return before
  // this and leave result untouched.
  if (result) {
    // An out parameter: what it held is not ours to free.
    VariantInit(result);
    if (method->returns_text && SUCCEEDED(hr)) {
      result->vt = VT_BSTR;
      result->bstrVal = text;
      text = nullptr;
    }
  }
  // May still be set when the method failed or the caller passed no result; after the hand-over it
  // is null, which SysFreeString accepts.
  SysFreeString(text);
  return hr;
}

}  // namespace com
