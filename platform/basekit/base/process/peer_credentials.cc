#include "base/process/peer_credentials.h"

#include <sys/socket.h>

namespace base {

std::optional<PeerCredentials> ReadPeerCredentials(int socket_fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
    return std::nullopt;
  if (cred.pid <= 0) return std::nullopt;
  return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

bool IsTrustedPeer(const PeerCredentials& peer, uid_t own_uid) {
  // A pid of 0 means the kernel could not tell who it is.
  return peer.pid > 0 && peer.uid == own_uid;
}

}  // namespace base
