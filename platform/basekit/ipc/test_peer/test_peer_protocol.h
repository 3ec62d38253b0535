// Message types between the channel tests and ipc_test_peer.
#ifndef IPC_TEST_PEER_TEST_PEER_PROTOCOL_H_
#define IPC_TEST_PEER_TEST_PEER_PROTOCOL_H_

#include <cstdint>

namespace ipc_test_peer {

inline constexpr uint32_t kQuit = 0x20001;
inline constexpr uint32_t kCountDescriptors = 0x20002;
inline constexpr uint32_t kDescriptorCount = 0x20003;      // int32 count
inline constexpr uint32_t kMapSection = 0x20004;           // descriptor, uint32 size
inline constexpr uint32_t kSectionContents = 0x20005;      // string
inline constexpr uint32_t kTakeDescriptor = 0x20006;       // descriptor

}  // namespace ipc_test_peer

#endif  // IPC_TEST_PEER_TEST_PEER_PROTOCOL_H_
