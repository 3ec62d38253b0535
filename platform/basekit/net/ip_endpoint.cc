/*
 * Converts addresses between text, raw bytes and the socket structures. The length of the byte
 * vector alone decides the family: 4 is IPv4, 16 is IPv6, and any other length counts as no
 * address. Address bytes stay in network order throughout, while the port is held in host order
 * and swapped only on the way into or out of a sockaddr.
 */
#include "net/ip_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace net {

bool ParseIPLiteralToNumber(const std::string& ip_literal, IPAddressNumber* ip_number) {
  unsigned char buffer[16];
  // The buffer fits the larger family, and only the bytes that belong to the parsed one are copied
  // out.
  if (inet_pton(AF_INET, ip_literal.c_str(), buffer) == 1) {
    ip_number->assign(buffer, buffer + 4);
    return true;
  }
  if (inet_pton(AF_INET6, ip_literal.c_str(), buffer) == 1) {
    ip_number->assign(buffer, buffer + 16);
    return true;
  }
  return false;
}

std::string IPAddressToString(const IPAddressNumber& address) {
  // Zero-filled, so an address of any other length yields an empty string.
  char text[INET6_ADDRSTRLEN] = {};
  if (address.size() == 4) inet_ntop(AF_INET, address.data(), text, sizeof(text));
  else if (address.size() == 16) inet_ntop(AF_INET6, address.data(), text, sizeof(text));
  return text;
}

int IPEndPoint::GetFamily() const {
  if (address_.size() == 4) return AF_INET;
  if (address_.size() == 16) return AF_INET6;
  return AF_UNSPEC;
}

bool IPEndPoint::ToSockAddr(struct sockaddr* address, socklen_t* address_length) const {
  if (address_.size() == 4) {
    // The length is checked before anything is written, so on failure both the caller's buffer and
    // *address_length stay unchanged.
    if (*address_length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = htons(port_);
    memcpy(&in.sin_addr, address_.data(), 4);
    memcpy(address, &in, sizeof(in));
    *address_length = sizeof(in);
    return true;
  }
  if (address_.size() == 16) {
    if (*address_length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
    sockaddr_in6 in6 = {};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port_);
    memcpy(&in6.sin6_addr, address_.data(), 16);
    memcpy(address, &in6, sizeof(in6));
    *address_length = sizeof(in6);
    return true;
  }
  return false;
}

bool IPEndPoint::FromSockAddr(const struct sockaddr* address, socklen_t address_length) {
  if (address->sa_family == AF_INET &&
      address_length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in;
    // Copied into a local of the right type instead of reading through a cast pointer, which
    // avoids alignment and aliasing trouble. A false return leaves the endpoint as it was.
    memcpy(&in, address, sizeof(in));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&in.sin_addr);
    address_.assign(bytes, bytes + 4);
    port_ = ntohs(in.sin_port);
    return true;
  }
  if (address->sa_family == AF_INET6 &&
      address_length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    memcpy(&in6, address, sizeof(in6));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&in6.sin6_addr);
    address_.assign(bytes, bytes + 16);
    port_ = ntohs(in6.sin6_port);
    return true;
  }
  return false;
}

std::string IPEndPoint::ToString() const {
  std::string host = IPAddressToString(address_);
  // Brackets keep the address's own colons apart from the one before the port. An empty endpoint
  // prints as ":0".
  if (address_.size() == 16) host = "[" + host + "]";
  return host + ":" + std::to_string(port_);
}

}  // namespace net
