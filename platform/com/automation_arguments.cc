#include "platform/com/automation_arguments.h"

namespace com {

AutomationArguments::AutomationArguments() {
  for (VARIANT& value : values_) VariantInit(&value);
}

AutomationArguments::~AutomationArguments() {
  for (VARIANT& value : values_) VariantClear(&value);
}

HRESULT AutomationArguments::Convert(std::span<const ParamKind> kinds, const DISPPARAMS* params,
                                     UINT* argument_error) {
  const UINT given = params ? params->cArgs : 0;
  if (params && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  if (given != kinds.size() || kinds.size() > kMaxFunctionParams) return DISP_E_BADPARAMCOUNT;
  if (given > 0 && !params->rgvarg) return E_INVALIDARG;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Parameter i is the (count - 1 - i)-th of the block.
    const UINT position = static_cast<UINT>(kinds.size() - 1 - i);
    const HRESULT hr =
        VariantChangeType(&values_[i], &params->rgvarg[position], 0, VariantTypeOf(kinds[i]));
    if (FAILED(hr)) {
      if (argument_error) *argument_error = position;
      // A kind this layer does not know is as much a mismatch for the page as any other.
      return hr == DISP_E_BADVARTYPE ? DISP_E_TYPEMISMATCH : hr;
    }
  }
  return S_OK;
}

}  // namespace com
