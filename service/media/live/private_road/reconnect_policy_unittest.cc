/*
 * Drives the policy by direct calls, with no connection or clock, through its limit, a successful
 * connect and a refusal.
 */
#include "service/media/live/private_road/reconnect_policy.h"

#include "gtest/gtest.h"

namespace media {
namespace {

using Decision = ReconnectPolicy::Decision;

TEST(ReconnectPolicyTest, ElevenReconnectsThenTheTwelfthErrorGivesUp) {
  ReconnectPolicy policy;
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(policy.OnConnectionError(), Decision::kReconnect) << i;
    EXPECT_EQ(policy.attempts(), static_cast<uint32_t>(i));
  }
  EXPECT_EQ(policy.OnConnectionError(), Decision::kGiveUp);
  EXPECT_EQ(policy.OnConnectionError(), Decision::kGiveUp);
  EXPECT_EQ(ReconnectPolicy::Delay(), base::TimeDelta::FromSeconds(2));
}

TEST(ReconnectPolicyTest, AConnectRestartsTheCountAndARefusalEndsIt) {
  ReconnectPolicy policy;
  // Ten errors stay one short of the limit, so reconnects are still allowed when the connect
  // comes.
  for (int i = 0; i < 10; ++i) policy.OnConnectionError();
  policy.OnConnected();
  // Had the count not restarted, the first error here would reach 11 and the second would give up.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(policy.OnConnectionError(), Decision::kReconnect);
  EXPECT_EQ(policy.OnConnectionError(), Decision::kGiveUp);

  ReconnectPolicy refused;
  refused.Forbid();
  refused.OnConnected();  // a connect does not allow reconnects again
  EXPECT_EQ(refused.OnConnectionError(), Decision::kGiveUp);
}

}  // namespace
}  // namespace media
