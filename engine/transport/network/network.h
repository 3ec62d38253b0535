// Name resolution and peer-address texts shared by the socket channels.
#ifndef ENGINE_TRANSPORT_NETWORK_NETWORK_H_
#define ENGINE_TRANSPORT_NETWORK_NETWORK_H_

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

namespace network {

// Protocol numbers carried by the channel exceptions.
constexpr int kProtocolTcp = 1;
constexpr int kProtocolUdp = 2;

struct AddressListDeleter {
  void operator()(addrinfo* list) const;
};
// What the resolver returned; the first entry is the peer.
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// Resolves `host` and `port` for `socket_type` (SOCK_STREAM or SOCK_DGRAM) over any address
// family. Throws CreateSocketException ("getaddr error") carrying the protocol number that
// belongs to `socket_type` when the resolver fails.
AddressList ResolveAddress(const std::string& host, const std::string& port, int socket_type);

// An IPv4 peer in dotted decimal; any other family as the 16 bytes of an IPv6 address in eight
// unshortened groups of four lower-case hex digits. Empty for no address.
std::string RemoteAddressText(const sockaddr* address);
// The peer's port in host order; 0 for no address.
uint16_t RemotePort(const sockaddr* address);

// The system's text for an errno value (safe to call from any thread).
std::string ErrorText(int error);

}  // namespace network

#endif  // ENGINE_TRANSPORT_NETWORK_NETWORK_H_
