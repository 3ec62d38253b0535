// The property store of an endpoint: its friendly name, when it has one.
#ifndef PLATFORM_WASAPI_ENDPOINT_PROPERTY_STORE_H_
#define PLATFORM_WASAPI_ENDPOINT_PROPERTY_STORE_H_

#include <optional>
#include <string>

#include "platform/com/com_object.h"
#include "platform/wasapi/core_audio_interfaces.h"

namespace wasapi {

class EndpointPropertyStore : public com::ComObject<IPropertyStore> {
 public:
  explicit EndpointPropertyStore(std::optional<std::string> friendly_name);

  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;

 private:
  ~EndpointPropertyStore() override = default;
  void* CastTo(REFIID iid) override;

  const std::optional<std::string> friendly_name_;
};

// A UTF-16 copy of the UTF-8 text, NUL-terminated, from CoTaskMemAlloc (null when memory runs
// out).
LPWSTR AllocateWideText(const std::string& text);

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_ENDPOINT_PROPERTY_STORE_H_
