#include "engine/sessions/upload/reconnect_protocol.h"

#include <gtest/gtest.h>

#include "engine/sessions/upload/network_proto.h"

namespace ostrel {
namespace {

// Nothing ever came back: two reconnects over UDP, the third over TCP, then alternating.
TEST(ReconnectProtocolTest, WithoutAnswersSwitchesToTcpOnTheThirdReconnectThenAlternates) {
  const int expected[] = {kNetworkProtoUdp, kNetworkProtoUdp, kNetworkProtoTcp,
                          kNetworkProtoUdp, kNetworkProtoTcp, kNetworkProtoUdp};
  int protocol = kNetworkProtoUdp;
  for (int count = 1; count <= 6; ++count) {
    protocol = ChooseReconnectProtocol(protocol, count, /*network_changed=*/true);
    EXPECT_EQ(protocol, expected[count - 1]) << "reconnect " << count;
  }
}

TEST(ReconnectProtocolTest, KeepsTheProtocolOnceAPacketArrived) {
  for (int protocol : {int{kNetworkProtoTcp}, int{kNetworkProtoUdp}, 0}) {
    EXPECT_EQ(ChooseReconnectProtocol(protocol, 5, /*network_changed=*/false), protocol);
  }
  // A changed network starts from UDP whatever ran before, AUTO included.
  EXPECT_EQ(ChooseReconnectProtocol(0, 5, true), kNetworkProtoUdp);
  EXPECT_EQ(ChooseReconnectProtocol(kNetworkProtoTcp, 1, true), kNetworkProtoUdp);
}

}  // namespace
}  // namespace ostrel
