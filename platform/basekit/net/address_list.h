// The endpoints a connection may try, in order.
#ifndef NET_ADDRESS_LIST_H_
#define NET_ADDRESS_LIST_H_

#include <cstdint>
#include <vector>

#include "net/ip_endpoint.h"

namespace net {

// Wraps a vector of IPEndPoint values and keeps them in the order they were added, duplicates
// included, so indexing and iteration follow the push_back calls. HostResolver::Resolve clears
// such a list and refills it in the order the system resolver gave.
class AddressList {
 public:
  AddressList() = default;
  explicit AddressList(const IPEndPoint& endpoint) { endpoints_.push_back(endpoint); }

  static AddressList CreateFromIPAddress(const IPAddressNumber& address, uint16_t port) {
    return AddressList(IPEndPoint(address, port));
  }

  size_t size() const { return endpoints_.size(); }
  bool empty() const { return endpoints_.empty(); }
  // The list must not be empty here, as vector does no check of its own.
  const IPEndPoint& front() const { return endpoints_.front(); }
  const IPEndPoint& operator[](size_t index) const { return endpoints_[index]; }
  void push_back(const IPEndPoint& endpoint) { endpoints_.push_back(endpoint); }
  void clear() { endpoints_.clear(); }
  std::vector<IPEndPoint>::const_iterator begin() const { return endpoints_.begin(); }
  std::vector<IPEndPoint>::const_iterator end() const { return endpoints_.end(); }

 private:
  std::vector<IPEndPoint> endpoints_;
};

}  // namespace net

#endif  // NET_ADDRESS_LIST_H_
