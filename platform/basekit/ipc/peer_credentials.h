// What the kernel says about the other end of a connected Unix-domain socket. Both ends of a
// channel trust only a peer of their own user, whatever the peer says about itself, and take
// the peer's process id from here rather than from its hello.
#ifndef IPC_PEER_CREDENTIALS_H_
#define IPC_PEER_CREDENTIALS_H_

#include <sys/types.h>

#include <optional>

namespace IPC {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};

std::optional<PeerCredentials> ReadPeerCredentials(int socket_fd);

bool IsTrustedPeer(const PeerCredentials& peer, uid_t own_uid);

}  // namespace IPC

#endif  // IPC_PEER_CREDENTIALS_H_
