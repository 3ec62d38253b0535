#ifndef PLATFORM_WINSTUB_PEER_CREDENTIALS_H_
#define PLATFORM_WINSTUB_PEER_CREDENTIALS_H_

#include <sys/types.h>

#include <optional>

namespace winstub {

// What the kernel says about the other end of a connected Unix-domain socket.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

std::optional<PeerCredentials> ReadPeerCredentials(int socket_fd);

// Windows and their senders only deal with processes of the same user; anything else is
// refused, whatever it says about itself.
bool IsTrustedPeer(const PeerCredentials& peer, uid_t own_uid);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_PEER_CREDENTIALS_H_
