/*
 * Turns host names into address lists for the socket channels, and peer addresses and errno values
 * into text for logs and exceptions. ResolveAddress hands its result over as an AddressList, whose
 * deleter returns the whole chain to the resolver library. A channel later passes an entry's
 * ai_addr to the text and port functions, which read it by its family and accept null.
 */
#include "engine/transport/network/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "engine/transport/log/log.h"
#include "engine/transport/network/network_exceptions.h"

namespace network {

void AddressListDeleter::operator()(addrinfo* list) const {
  if (list)
    freeaddrinfo(list);
}

AddressList ResolveAddress(const std::string& host, const std::string& port, int socket_type) {
  addrinfo hints;
  // Fields of the hints that are not set below have to be zero or null for getaddrinfo.
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socket_type;
  hints.ai_protocol = 0;
  hints.ai_flags = 0;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
  if (rc != 0) {
    // getaddrinfo reports its own error codes rather than errno values, so gai_strerror and not
    // ErrorText gives the text.
    OSTREL_LOGE("Failed to resolve hostname %s: %s\n", host.c_str(), gai_strerror(rc));
    throw CreateSocketException(socket_type == SOCK_STREAM ? kProtocolTcp : kProtocolUdp,
                                "getaddr error");
  }
  return AddressList(result);
}

std::string RemoteAddressText(const sockaddr* address) {
  if (!address)
    return std::string();
  if (address->sa_family == AF_INET) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    return text;
  }
  // The resolver hands out only IPv4 and IPv6 peers, so everything else is shown as IPv6.
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  const uint8_t* b = v6->sin6_addr.s6_addr;
  // Eight groups of four digits, seven colons and the terminator: 32 + 7 + 1 = 40.
  char text[40];
  std::snprintf(text, sizeof(text),
                "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

uint16_t RemotePort(const sockaddr* address) {
  if (!address)
    return 0;
  if (address->sa_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
}

std::string ErrorText(int error) {
  char text[256];
  // The GNU form returns either `text` or a static string.
  return strerror_r(error, text, sizeof(text));
}

}  // namespace network
