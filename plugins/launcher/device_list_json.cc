/*
 * Builds the page's JSON text with one dictionary per device. The unique id and the flag are left
 * out, so the page can name a device only by its number.
 */
#include "plugins/launcher/device_list_json.h"

#include <cstdint>
#include <memory>

#include "base/json/json_writer.h"
#include "base/json/values.h"

namespace launcher {

std::string DeviceListToJson(const DeviceList& devices) {
  base::ListValue list;
  for (const DeviceEntry& device : devices) {
    auto entry = std::make_unique<base::DictionaryValue>();
    // The page's numbers are signed: hashes from 2^31 on arrive negative.
    entry->SetIntegerWithoutPathExpansion("id", static_cast<int32_t>(device.id));
    entry->SetStringWithoutPathExpansion("name", device.name);
    list.Append(std::move(entry));
  }
  std::string json;
  base::JSONWriter::Write(list, &json);
  return json;
}

}  // namespace launcher
