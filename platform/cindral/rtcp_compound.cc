/*
 * Hops from header to header by the length fields, counting packets; one bad header refuses the
 * whole buffer.
 */
#include "platform/cindral/rtcp_compound.h"

namespace cindral {

int CountRtcpPackets(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4)
    return -1;
  int count = 0;
  size_t at = 0;
  while (at < size) {
    if (size - at < 4 || (data[at] >> 6) != 2)
      return -1;
    // The field holds the words after the first: 1 gives (1 + 1) * 4 = 8 bytes, so the walk always
    // advances.
    const size_t length = (static_cast<size_t>((data[at + 2] << 8) | data[at + 3]) + 1) * 4;
    if (length > size - at)
      return -1;
    at += length;
    ++count;
  }
  return count;
}

}  // namespace cindral
