// A device that counts as an HD source (a capture card, an HD camera), matched by a part of its
// name, with the deinterlacing it needs. The media profile starts with "decklink" and appends
// the entries of hds.xml at every reading.
#ifndef SERVICE_CONTENT_HD_DEVICE_ENTRY_H_
#define SERVICE_CONTENT_HD_DEVICE_ENTRY_H_

#include <cstdint>
#include <string>

namespace content {

struct HdDeviceEntry {
  std::u16string name;
  bool deinterlace = false;
  uint16_t mode = 0;  // Always 0.
  uint16_t parity = 0;
};

}  // namespace content

#endif  // SERVICE_CONTENT_HD_DEVICE_ENTRY_H_
