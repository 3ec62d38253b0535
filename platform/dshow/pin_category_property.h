// The one property our capture pins keep in their IKsPropertySet: the pin category, answered
// as the device script says (a broken driver answers only 8 bytes of it).
#ifndef PLATFORM_DSHOW_PIN_CATEGORY_PROPERTY_H_
#define PLATFORM_DSHOW_PIN_CATEGORY_PROPERTY_H_

#include "platform/dshow/capture_interfaces.h"
#include "platform/dshow/device_script/device_script.h"

namespace dshow {

HRESULT GetPinCategoryProperty(PinCategoryAnswer answer, REFGUID property_set, DWORD property_id,
                               LPVOID property_data, DWORD data_size, DWORD* returned);
HRESULT QueryPinCategorySupport(REFGUID property_set, DWORD property_id, DWORD* type_support);

}  // namespace dshow

#endif  // PLATFORM_DSHOW_PIN_CATEGORY_PROPERTY_H_
