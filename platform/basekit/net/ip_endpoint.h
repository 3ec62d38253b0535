// An IP address (4 bytes for IPv4, 16 for IPv6, network order) and port.
#ifndef NET_IP_ENDPOINT_H_
#define NET_IP_ENDPOINT_H_

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace net {

using IPAddressNumber = std::vector<unsigned char>;

// A dotted IPv4 or a textual IPv6 address (no brackets); false for anything else.
bool ParseIPLiteralToNumber(const std::string& ip_literal, IPAddressNumber* ip_number);
std::string IPAddressToString(const IPAddressNumber& address);

class IPEndPoint {
 public:
  IPEndPoint() = default;
  IPEndPoint(const IPAddressNumber& address, uint16_t port) : address_(address), port_(port) {}

  const IPAddressNumber& address() const { return address_; }
  uint16_t port() const { return port_; }
  // AF_INET, AF_INET6, or AF_UNSPEC for an empty endpoint.
  int GetFamily() const;

  // Fills `address` (of `*address_length` bytes, which becomes the length used); false when
  // it is too small or the endpoint is empty.
  bool ToSockAddr(struct sockaddr* address, socklen_t* address_length) const;
  bool FromSockAddr(const struct sockaddr* address, socklen_t address_length);

  // "1.2.3.4:80", "[::1]:80".
  std::string ToString() const;
  std::string ToStringWithoutPort() const { return IPAddressToString(address_); }

  bool operator==(const IPEndPoint& other) const {
    return address_ == other.address_ && port_ == other.port_;
  }

 private:
  IPAddressNumber address_;
  uint16_t port_ = 0;
};

}  // namespace net

#endif  // NET_IP_ENDPOINT_H_
