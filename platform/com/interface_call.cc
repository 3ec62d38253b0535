#include "platform/com/interface_call.h"

namespace com {

namespace {

// One call with the argument types collected so far in `Args`: each step takes the next
// argument's kind and goes on with one more type, so every call is made through a function
// pointer of exactly the function's own signature.
template <class... Args>
struct TypedCall {
  static HRESULT Run(void* function, void* instance, const ParamKind* kinds, std::size_t left,
                     const VARIANT* values, BSTR* text_result, Args... args) {
    if constexpr (sizeof...(Args) < kMaxFunctionParams) {
      if (left > 0) {
        const VARIANT& value = *values;
        switch (*kinds) {
          case ParamKind::kText:
            return TypedCall<Args..., BSTR>::Run(function, instance, kinds + 1, left - 1,
                                                 values + 1, text_result, args..., value.bstrVal);
          case ParamKind::kLong:
            return TypedCall<Args..., LONG>::Run(function, instance, kinds + 1, left - 1,
                                                 values + 1, text_result, args..., value.lVal);
          case ParamKind::kDouble:
            return TypedCall<Args..., double>::Run(function, instance, kinds + 1, left - 1,
                                                   values + 1, text_result, args...,
                                                   value.dblVal);
          case ParamKind::kBool:
            return TypedCall<Args..., VARIANT_BOOL>::Run(function, instance, kinds + 1,
                                                         left - 1, values + 1, text_result,
                                                         args..., value.boolVal);
        }
        return E_INVALIDARG;
      }
    } else if (left > 0) {
      return E_INVALIDARG;  // more arguments than any function here takes
    }
    if (text_result) {
      return reinterpret_cast<HRESULT (*)(void*, Args..., BSTR*)>(function)(instance, args...,
                                                                           text_result);
    }
    return reinterpret_cast<HRESULT (*)(void*, Args...)>(function)(instance, args...);
  }
};

}  // namespace

HRESULT CallInterfaceFunction(void* instance, std::size_t slot, std::span<const ParamKind> kinds,
                              const VARIANT* values, BSTR* text_result) {
  if (!instance || (!kinds.empty() && !values)) return E_INVALIDARG;
  void* const* table = *static_cast<void* const* const*>(instance);
  return TypedCall<>::Run(table[slot], instance, kinds.data(), kinds.size(), values,
                          text_result);
}

}  // namespace com
