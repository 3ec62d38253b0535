// Turns a host name into addresses with the system's resolver, trying again a few times when
// the resolver fails for a passing reason.
#ifndef NET_HOST_RESOLVER_H_
#define NET_HOST_RESOLVER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/address_list.h"

namespace net {

class HostResolver {
 public:
  static std::unique_ptr<HostResolver> CreateSystemResolver(size_t max_concurrent_resolves,
                                                            size_t max_retry_attempts);
  ~HostResolver();

  // Blocks the calling thread: OK with the addresses, or ERR_NAME_NOT_RESOLVED. An address
  // literal resolves to itself.
  int Resolve(const std::string& host, uint16_t port, AddressList* addresses) const;

  size_t max_concurrent_resolves() const { return max_concurrent_resolves_; }
  size_t max_retry_attempts() const { return max_retry_attempts_; }

 private:
  HostResolver(size_t max_concurrent_resolves, size_t max_retry_attempts);

  const size_t max_concurrent_resolves_;
  const size_t max_retry_attempts_;
};

}  // namespace net

#endif  // NET_HOST_RESOLVER_H_
