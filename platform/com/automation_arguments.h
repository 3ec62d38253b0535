// The arguments of one call through automation, checked against the parameters of the
// function called and converted to their kinds with VariantChangeType: VT_BSTR (a null BSTR
// stays null), VT_I4, VT_R8 or VT_BOOL. Automation passes them last one first; here they are
// in declaration order. The converted values are cleared when the object goes.
#ifndef PLATFORM_COM_AUTOMATION_ARGUMENTS_H_
#define PLATFORM_COM_AUTOMATION_ARGUMENTS_H_

#include <span>

#include "platform/com/dispatch.h"
#include "platform/com/type_description.h"

namespace com {

class AutomationArguments {
 public:
  AutomationArguments();
  ~AutomationArguments();
  AutomationArguments(const AutomationArguments&) = delete;
  AutomationArguments& operator=(const AutomationArguments&) = delete;

  // S_OK when `params` fits `kinds`; otherwise the automation error, and nothing may be
  // called: DISP_E_NONAMEDARGS for named arguments, DISP_E_BADPARAMCOUNT for another count,
  // E_INVALIDARG for a count without its block, and the coercion's error (DISP_E_TYPEMISMATCH
  // for a kind this layer does not know) with `argument_error`, when given, naming the
  // argument by its place in the block.
  HRESULT Convert(std::span<const ParamKind> kinds, const DISPPARAMS* params,
                  UINT* argument_error);

  // The converted arguments, in declaration order.
  const VARIANT* values() const { return values_; }

 private:
  VARIANT values_[kMaxFunctionParams];
};

}  // namespace com

#endif  // PLATFORM_COM_AUTOMATION_ARGUMENTS_H_
