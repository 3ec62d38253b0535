// What the kernel says about the other end of a connected Unix-domain socket. The ends of an
// IPC channel and of a window socket trust only a peer of their own user, whatever the peer
// says about itself, and take the peer's process id from here rather than from its hello.
#ifndef BASE_PROCESS_PEER_CREDENTIALS_H_
#define BASE_PROCESS_PEER_CREDENTIALS_H_

#include <sys/types.h>

#include <optional>

namespace base {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// nullopt when the socket has no peer to ask about, or the peer has gone away before we asked
// (the kernel then names pid 0).
std::optional<PeerCredentials> ReadPeerCredentials(int socket_fd);

// Only a named process of the same user is trusted; the group does not matter.
bool IsTrustedPeer(const PeerCredentials& peer, uid_t own_uid);

}  // namespace base

#endif  // BASE_PROCESS_PEER_CREDENTIALS_H_
