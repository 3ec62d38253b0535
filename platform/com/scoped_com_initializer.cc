/*
 * Keeps the HRESULT of CoInitializeEx in `hr_`, from which the destructor decides whether a
 * CoUninitialize is owed; RPC_E_CHANGED_MODE, for example, owes none.
 */
#include "platform/com/scoped_com_initializer.h"

#include "platform/com/apartment.h"

namespace com {

ScopedCOMInitializer::ScopedCOMInitializer()
    : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

ScopedCOMInitializer::ScopedCOMInitializer(SelectMTA)
    : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

ScopedCOMInitializer::~ScopedCOMInitializer() {
  if (SUCCEEDED(hr_)) CoUninitialize();
}

}  // namespace com
