// Walks an RTCP compound packet. The players need nothing from the reports (the pictures are
// not paced against the sound), so they only check and count them.
#ifndef PLATFORM_CINDRAL_RTCP_COMPOUND_H_
#define PLATFORM_CINDRAL_RTCP_COMPOUND_H_

#include <cstddef>
#include <cstdint>

namespace cindral {

// The number of RTCP packets in the compound, or -1 when it is not RTCP version 2 or a length
// reaches past its end.
int CountRtcpPackets(const uint8_t* data, size_t size);

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_RTCP_COMPOUND_H_
