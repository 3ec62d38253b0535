// The machine's device id: the hardware address of its first network adapter as six
// upper-case hexadecimal byte pairs joined by '_' ("00_1A_2B_3C_4D_5E"). The stream player
// hands it to the engine for every played stream, and the RTP publisher builds its device id
// from it.
#ifndef SERVICE_MEDIA_PLAYER_NETWORK_ADAPTER_ADDRESS_H_
#define SERVICE_MEDIA_PLAYER_NETWORK_ADAPTER_ADDRESS_H_

#include <ifaddrs.h>

#include <cstddef>

namespace media {

// Room for the text and its terminating NUL.
inline constexpr size_t kAdapterAddressTextSize = 18;

// The first interface of `interfaces`, in the kernel's order, that is not a loopback interface
// and has a link-layer (AF_PACKET) address, written into `out`. False, with `out` untouched,
// when `out` is null or no interface qualifies.
bool FormatAdapterAddress(const ifaddrs* interfaces, char* out);

// The same over the kernel's interface list; false also when the list cannot be read.
bool GetAdapterAddress(char* out);

}  // namespace media

#endif  // SERVICE_MEDIA_PLAYER_NETWORK_ADAPTER_ADDRESS_H_
