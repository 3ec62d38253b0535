#include "service/media/player/network_adapter_address.h"

#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>

namespace media {

bool FormatAdapterAddress(const ifaddrs* interfaces, char* out) {
  if (out == nullptr)
    return false;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0 || entry->ifa_addr == nullptr ||
        entry->ifa_addr->sa_family != AF_PACKET) {
      continue;
    }
    // An address shorter than six bytes (a point-to-point link) gives zeros for the rest, as
    // the status buffer of a zeroed query would.
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    uint8_t bytes[6] = {};
    for (int i = 0; i < 6 && i < link->sll_halen; ++i)
      bytes[i] = link->sll_addr[i];
    std::snprintf(out, kAdapterAddressTextSize, "%02X_%02X_%02X_%02X_%02X_%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    return true;
  }
  return false;
}

bool GetAdapterAddress(char* out) {
  if (out == nullptr)
    return false;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0)
    return false;
  const bool found = FormatAdapterAddress(interfaces, out);
  freeifaddrs(interfaces);
  return found;
}

}  // namespace media
