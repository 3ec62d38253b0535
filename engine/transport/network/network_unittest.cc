/*
 * Tests name resolution and the address texts, and what a channel looks like after its host could
 * not be resolved. The address cases are built directly from literals, without the resolver, and
 * run through both RemoteAddressText and RemotePort. The failure cases run the same body over a
 * TCP and a UDP channel and expect the protocol number that belongs to each.
 */
#include "engine/transport/network/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/transport/network/network_exceptions.h"
#include "engine/transport/network/tcp.h"
#include "engine/transport/network/udp.h"
#include "gtest/gtest.h"

namespace network {
namespace {

struct AddressCase {
  const char* literal;
  uint16_t port;
  const char* text;
};

class RemoteAddressTextTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RemoteAddressTextTest, ShowsTheFullAddress) {
  const AddressCase& c = GetParam();
  // sockaddr_storage is large and aligned enough for both families, so one variable can be viewed
  // as either.
  sockaddr_storage storage = {};
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, c.literal, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(c.port);
  } else {
    ASSERT_EQ(inet_pton(AF_INET6, c.literal, &v6->sin6_addr), 1) << c.literal;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(c.port);
  }
  EXPECT_EQ(RemoteAddressText(address), c.text);
  EXPECT_EQ(RemotePort(address), c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Families, RemoteAddressTextTest,
    ::testing::Values(
        AddressCase{"127.0.0.1", 8000, "127.0.0.1"},
        AddressCase{"10.200.3.4", 1, "10.200.3.4"},
        AddressCase{"255.255.255.255", 65535, "255.255.255.255"},
        AddressCase{"::1", 443, "0000:0000:0000:0000:0000:0000:0000:0001"},
        AddressCase{"::", 0, "0000:0000:0000:0000:0000:0000:0000:0000"},
        AddressCase{"2001:db8::ff00:42:8329", 9000, "2001:0db8:0000:0000:0000:ff00:0042:8329"},
        AddressCase{"FE80::ABCD:EF01", 5000, "fe80:0000:0000:0000:0000:0000:abcd:ef01"},
        AddressCase{"::ffff:192.0.2.1", 80, "0000:0000:0000:0000:0000:ffff:c000:0201"}));

TEST(RemoteAddressText, NoAddressIsEmpty) {
  EXPECT_EQ(RemoteAddressText(nullptr), "");
  EXPECT_EQ(RemotePort(nullptr), 0);
}

// A numeric host needs no name lookup, so the result does not depend on the machine's resolver
// setup.
TEST(ResolveAddress, NumericHostGivesThatPeerFirst) {
  AddressList list = ResolveAddress("127.0.0.1", "8123", SOCK_DGRAM);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ai_family, AF_INET);
  EXPECT_EQ(list->ai_socktype, SOCK_DGRAM);
  EXPECT_EQ(RemoteAddressText(list->ai_addr), "127.0.0.1");
  EXPECT_EQ(RemotePort(list->ai_addr), 8123);
}

struct UnresolvableCase {
  const char* name;
  // A factory rather than a channel, so that each test starts with a fresh one.
  std::function<std::unique_ptr<BaseNetworkChannel>()> make;
  int protocol;
};

class UnresolvableHostTest : public ::testing::TestWithParam<UnresolvableCase> {};

// Names under .invalid never resolve, and the resolver says so without asking the network.
TEST_P(UnresolvableHostTest, OpenThrowsGetaddrError) {
  std::unique_ptr<BaseNetworkChannel> channel = GetParam().make();
  try {
    channel->Open("no-such-host.invalid", 9, true);
    FAIL() << "resolved a name under .invalid";
  } catch (const CreateSocketException& e) {
    EXPECT_EQ(e.protocol(), GetParam().protocol);
    EXPECT_EQ(e.GetName(), "CreateSocketException");
    EXPECT_EQ(e.GetMessage(), "create socket failed,proto: " +
                                  std::to_string(GetParam().protocol) + ", error: getaddr error");
  }
  // Resolving comes before a socket is created, so the failure leaves the channel as it was
  // constructed: no state change, descriptor or address.
  EXPECT_EQ(channel->GetState(), kChannelNew);
  EXPECT_EQ(channel->GetSocket(), -1);
  EXPECT_EQ(channel->GetAddress(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, UnresolvableHostTest,
    ::testing::Values(
        UnresolvableCase{"tcp", [] { return std::make_unique<CMDTCPChannel>(); }, kProtocolTcp},
        UnresolvableCase{"udp", [] { return std::make_unique<SimpleUDPChannel>(); },
                         kProtocolUdp}),
    [](const ::testing::TestParamInfo<UnresolvableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace network
