/*
 * Resolves a name with a blocking getaddrinfo call and turns the result chain into an AddressList
 * carrying the caller's port. A failed lookup leaves the caller's list as it was, since it is
 * cleared only after success.
 */
#include "net/host_resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include "net/net_errors.h"

namespace net {

std::unique_ptr<HostResolver> HostResolver::CreateSystemResolver(size_t max_concurrent_resolves,
                                                                 size_t max_retry_attempts) {
  return std::unique_ptr<HostResolver>(
      new HostResolver(max_concurrent_resolves, max_retry_attempts));
}

HostResolver::HostResolver(size_t max_concurrent_resolves, size_t max_retry_attempts)
    : max_concurrent_resolves_(max_concurrent_resolves),
      max_retry_attempts_(max_retry_attempts) {}

HostResolver::~HostResolver() = default;

int HostResolver::Resolve(const std::string& host, uint16_t port, AddressList* addresses) const {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int result = EAI_AGAIN;
  // Starting from EAI_AGAIN lets the first attempt run. With max_retry_attempts_ at 2 there are at
  // most 3 calls, made without a pause; any other result ends the loop.
  for (size_t attempt = 0; attempt <= max_retry_attempts_ && result == EAI_AGAIN; ++attempt)
    result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) return ERR_NAME_NOT_RESOLVED;
  addresses->clear();
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    // No service was passed to getaddrinfo, so the port is put in here.
    IPEndPoint endpoint;
    if (endpoint.FromSockAddr(entry->ai_addr, entry->ai_addrlen))
      addresses->push_back(IPEndPoint(endpoint.address(), port));
  }
  freeaddrinfo(found);
  return addresses->empty() ? ERR_NAME_NOT_RESOLVED : OK;
}

}  // namespace net
