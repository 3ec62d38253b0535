/*
 * Answers queries for a pin's category, in the manner `answer` selects. Both functions run
 * CheckProperty first, so an unknown set is reported before an unknown property, and either of
 * them before a bad pointer or size.
 */
#include "platform/dshow/pin_category_property.h"

#include <cstring>

#include "platform/dshow/dshow_guids.h"

namespace dshow {

namespace {

// HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND) and ERROR_NOT_FOUND: what a property set answers
// for sets and properties it does not have.
constexpr HRESULT E_PROP_SET_UNSUPPORTED = MakeHresult(0x80070492u);
constexpr HRESULT E_PROP_ID_UNSUPPORTED = MakeHresult(0x80070490u);
constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;

HRESULT CheckProperty(REFGUID property_set, DWORD property_id) {
  if (property_set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (property_id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  return S_OK;
}

}  // namespace

HRESULT GetPinCategoryProperty(PinCategoryAnswer answer, REFGUID property_set, DWORD property_id,
                               LPVOID property_data, DWORD data_size, DWORD* returned) {
  const HRESULT hr = CheckProperty(property_set, property_id);
  if (FAILED(hr)) return hr;
  if (!property_data || !returned) return E_POINTER;
  // The room for a whole GUID is required even when kWrongSize will fill only part of it.
  if (data_size < sizeof(GUID)) return E_UNEXPECTED;
  const GUID category =
      answer == PinCategoryAnswer::kPreview ? PIN_CATEGORY_PREVIEW : PIN_CATEGORY_CAPTURE;
  // With kWrongSize the first 8 of the 16 bytes of the capture category are copied and the rest of
  // the buffer is left as it was.
  const DWORD size = answer == PinCategoryAnswer::kWrongSize ? 8 : sizeof(GUID);
  std::memcpy(property_data, &category, size);
  *returned = size;
  return S_OK;
}

HRESULT QueryPinCategorySupport(REFGUID property_set, DWORD property_id, DWORD* type_support) {
  const HRESULT hr = CheckProperty(property_set, property_id);
  // A null `type_support` is accepted: the result alone tells whether the property exists.
  if (SUCCEEDED(hr) && type_support) *type_support = KSPROPERTY_SUPPORT_GET;
  return hr;
}

}  // namespace dshow
