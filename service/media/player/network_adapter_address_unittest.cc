/*
 * Checks how the first usable adapter's hardware address becomes text, first on hand-made
 * interface lists and then on the machine's real one. InterfaceList builds a linked ifaddrs chain
 * like the one getifaddrs returns and owns its nodes and addresses, so a list must outlive the
 * call that reads it. The last test compares GetAdapterAddress with what a python3 script reads
 * from sysfs.
 */
#include "service/media/player/network_adapter_address.h"

#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace media {
namespace {

// A hand-made interface list, chained in the order the entries were added.
class InterfaceList {
 public:
  void AddLink(const char* name, unsigned flags, std::vector<uint8_t> address) {
    auto link = std::make_unique<sockaddr_ll>();
    std::memset(link.get(), 0, sizeof(sockaddr_ll));
    link->sll_family = AF_PACKET;
    // The length keeps the given size while the copy stops at 8, the room in sll_addr.
    link->sll_halen = static_cast<unsigned char>(address.size());
    std::copy_n(address.begin(), std::min<size_t>(address.size(), 8), link->sll_addr);
    // The node holds a raw pointer; moving the unique_ptr into links_ afterwards leaves the
    // address where it is.
    Add(name, flags, reinterpret_cast<sockaddr*>(link.get()));
    links_.push_back(std::move(link));
  }
  void AddInet(const char* name, unsigned flags) {
    auto inet = std::make_unique<sockaddr_in>();
    std::memset(inet.get(), 0, sizeof(sockaddr_in));
    inet->sin_family = AF_INET;
    Add(name, flags, reinterpret_cast<sockaddr*>(inet.get()));
    inets_.push_back(std::move(inet));
  }
  void AddWithoutAddress(const char* name) { Add(name, IFF_UP, nullptr); }

  const ifaddrs* head() const { return entries_.empty() ? nullptr : entries_.front().get(); }

 private:
  void Add(const char* name, unsigned flags, sockaddr* address) {
    auto entry = std::make_unique<ifaddrs>();
    std::memset(entry.get(), 0, sizeof(ifaddrs));
    // The name is not copied, so it must outlive the list; the tests pass string literals.
    entry->ifa_name = const_cast<char*>(name);
    entry->ifa_flags = flags;
    entry->ifa_addr = address;
    // The old last node is linked before the push makes the new node the last.
    if (!entries_.empty())
      entries_.back()->ifa_next = entry.get();
    entries_.push_back(std::move(entry));
  }

  std::vector<std::unique_ptr<ifaddrs>> entries_;
  std::vector<std::unique_ptr<sockaddr_ll>> links_;
  std::vector<std::unique_ptr<sockaddr_in>> inets_;
};

// Each skipped entry fails for its own reason: lo by its flag, the first eth0 by its AF_INET
// family, tun0 by its null address. The second eth0 is then taken and eth1 is not reached.
TEST(NetworkAdapterAddressTest, TakesTheFirstNonLoopbackLinkInTheKernelsOrder) {
  InterfaceList list;
  list.AddLink("lo", IFF_UP | IFF_LOOPBACK, {0, 0, 0, 0, 0, 0});
  list.AddInet("eth0", IFF_UP);
  list.AddWithoutAddress("tun0");
  list.AddLink("eth0", IFF_UP, {0x02, 0x42, 0xac, 0x11, 0x00, 0x0b});
  list.AddLink("eth1", IFF_UP, {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01});
  char out[128];
  // Filled with 'x' so the string comparison also proves that a terminating NUL was written.
  std::memset(out, 'x', sizeof(out));
  ASSERT_TRUE(FormatAdapterAddress(list.head(), out));
  EXPECT_STREQ(out, "02_42_AC_11_00_0B");
}

TEST(NetworkAdapterAddressTest, ShortLinkAddressesAreFilledWithZeros) {
  InterfaceList list;
  // A length of 0 means no byte is copied and all six pairs stay zero.
  list.AddLink("ppp0", IFF_UP | IFF_POINTOPOINT, {});
  char out[kAdapterAddressTextSize];
  ASSERT_TRUE(FormatAdapterAddress(list.head(), out));
  EXPECT_STREQ(out, "00_00_00_00_00_00");
}

TEST(NetworkAdapterAddressTest, NoQualifyingInterfaceOrNoBufferGivesFalse) {
  InterfaceList only_loopback;
  only_loopback.AddLink("lo", IFF_UP | IFF_LOOPBACK, {1, 2, 3, 4, 5, 6});
  only_loopback.AddInet("eth0", IFF_UP);
  char out[kAdapterAddressTextSize] = "untouched";
  EXPECT_FALSE(FormatAdapterAddress(only_loopback.head(), out));
  EXPECT_STREQ(out, "untouched");
  EXPECT_FALSE(FormatAdapterAddress(nullptr, out));
  InterfaceList list;
  list.AddLink("eth0", IFF_UP, {1, 2, 3, 4, 5, 6});
  EXPECT_FALSE(FormatAdapterAddress(list.head(), nullptr));
  EXPECT_FALSE(GetAdapterAddress(nullptr));
}

// The kernel's own list against python3's view of the interfaces in index order.
TEST(NetworkAdapterAddressTest, MatchesTheFirstNonLoopbackInterfaceThePythonSocketModuleSees) {
  // Mask 8 in the interface flags is IFF_LOOPBACK; the break after the print leaves at most one
  // line to read.
  const char* script =
      "python3 -c \"import socket,fcntl,struct\n"
      "for i,n in socket.if_nameindex():\n"
      "  f=int(open('/sys/class/net/%s/flags'%n).read(),16)\n"
      "  if f & 8: continue\n"
      "  print(open('/sys/class/net/%s/address'%n).read().strip().upper().replace(':','_'));"
      " break\"";
  FILE* pipe = popen(script, "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  ASSERT_EQ(pclose(pipe), 0) << "python3 is needed";
  char out[kAdapterAddressTextSize] = {};
  const bool found = GetAdapterAddress(out);
  if (!read) {
    EXPECT_FALSE(found) << "the machine has no interface but loopback";
    return;
  }
  std::string expected(line);
  while (!expected.empty() && expected.back() == '\n')
    expected.pop_back();
  // An address of other than six bytes (a tunnel) is written as six pairs all the same.
  if (expected.size() == 17) {
    // Reached only for 17 characters: six pairs and five '_'.
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(out), expected);
  }
}

}  // namespace
}  // namespace media
