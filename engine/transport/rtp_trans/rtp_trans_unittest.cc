/*
 * Drives the common RTP transport through a minimal session and transport, with a clock set by
 * hand and a channel that records what is sent. Packets go in through OnRTP and OnRTCP, time
 * passes only when a test sets the clock and calls OnTimer, and results are read from the
 * sessions, the getters, the captured log or the recorded bytes. Sessions are stamped with the
 * clock's time when they are fed, so the clock has to be set before the feed. Attaching a channel
 * resets the transport, so a test that needs both attaches the channel first and feeds afterwards.
 */
#include "engine/transport/rtp_trans/rtp_trans.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/transport/avformat/rtcp_bye.h"
#include "engine/transport/avformat/rtcp_receiver_report.h"
#include "engine/transport/avformat/rtcp_sender_report.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using rtp_testing::FakeClock;
using rtp_testing::MakeRtp;
using rtp_testing::RecordingChannel;
using rtp_testing::TestSession;
using rtp_testing::TestTrans;

// The buffer starts at the largest size the transport itself builds and is cut to the length
// BuildCompound reports, so tests can compare whole vectors.
std::vector<uint8_t> Compound(const avformat::RtcpPacket& packet) {
  std::vector<uint8_t> bytes(RTPTrans::kMaxRtcpSize);
  size_t length = 0;
  packet.BuildCompound(bytes.data(), &length, bytes.size());
  bytes.resize(length);
  return bytes;
}

// Serves both as input from a peer and as the expected bytes of what Close sends.
std::vector<uint8_t> ByeFrom(uint32_t ssrc) {
  avformat::Bye bye;
  bye.SetSenderSsrc(ssrc);
  return Compound(bye);
}

// Consecutive byte values, 0x10, 0x11, 0x12 and so on for seed 0x10, make a shifted or reordered
// copy of the id show up in a memcmp.
StreamId MakeStreamId(uint8_t seed) {
  StreamId id;
  for (size_t i = 0; i < StreamId::kSize; ++i)
    id.bytes[i] = static_cast<uint8_t>(seed + i);
  return id;
}

// Owns the clock and the config that the transport refers to by pointer. Both are declared before
// trans_, so the transport is destroyed first and its pointers stay valid throughout its
// destructor.
class RTPTransTest : public ::testing::Test {
 protected:
  explicit RTPTransTest(int mode = RTPTrans::kModePublish) {
    InitTransportConfig(&config_);
    // Stored after the init call so that 3000 ms holds whatever the init sets. The times in the
    // liveness tests are counted from this value.
    StoreConfigField(config_.session_alive_ms, 3000u);
    trans_ = std::make_unique<TestTrans>(mode, &config_, MakeStreamId(0x10), &clock_);
  }

  // The payload type goes unmasked into the second header byte, so a caller can add the marker bit
  // with 0x80. The size must be at least 12, because MakeRtp writes the SSRC at bytes 8 to 11. The
  // packet's bytes are gone once this returns.
  void Feed(uint32_t ssrc, int payload_type, uint16_t sequence = 1, size_t size = 100) {
    const std::vector<uint8_t> packet = MakeRtp(ssrc, payload_type, sequence, size);
    trans_->OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  // Passes `payload_type` through as it is; null is allowed when the caller does not want it.
  bool FeedRtcp(const std::vector<uint8_t>& compound, int* payload_type) {
    return trans_->OnRTCP(compound.data(), static_cast<uint32_t>(compound.size()),
                          payload_type);
  }
  // SetChannel resets the transport, so sessions fed before this call are deleted. The returned
  // share lets the test inspect the channel even after the transport has moved on to another one.
  std::shared_ptr<RecordingChannel> Connect() {
    auto channel = std::make_shared<RecordingChannel>();
    EXPECT_EQ(trans_->SetChannel(channel), 0);
    return channel;
  }

  FakeClock clock_;
  // The transport also writes here: the alive time grows in this record when the stream is
  // declared dead, and tests read it back.
  rtcUploadConfig config_;
  std::unique_ptr<TestTrans> trans_;
};

class PlayTransTest : public RTPTransTest {
 protected:
  PlayTransTest() : RTPTransTest(RTPTrans::kModePlay) {}
};

TEST_F(RTPTransTest, CreatesOneSessionPerSsrcOnItsFirstPacket) {
  Feed(0x1234, 96, 1);
  ASSERT_EQ(trans_->session_count(), 1u);
  TestSession* video = trans_->session(0x1234);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->ssrc(), 0x1234u);
  EXPECT_EQ(video->payload_type(), 96);

  // The second header byte is 0xE0 here; without its top bit it is 0x60, which is 96 again.
  Feed(0x1234, 96 | 0x80, 2);  // marker bit set: same session, same payload type
  EXPECT_EQ(trans_->session_count(), 1u);
  EXPECT_EQ(video->media_calls, 2);
  EXPECT_EQ(video->highest_sequence(), 2);

  Feed(0x5678, 97 | 0x80, 9);
  ASSERT_EQ(trans_->session_count(), 2u);
  EXPECT_EQ(trans_->session(0x5678)->payload_type(), 97);
  // Compares the session's address, so a session recreated by the marker packet would not pass for
  // the first one.
  EXPECT_EQ(trans_->FindVideoSession(), video);
  EXPECT_EQ(trans_->FindAudioSession(), trans_->session(0x5678));
}

TEST_F(RTPTransTest, DropsPacketsThatNameNoSession) {
  const std::vector<uint8_t> full = MakeRtp(0x1234, 96, 1);
  trans_->OnRTP(nullptr, 100);
  trans_->OnRTP(full.data(), 0);
  // Eleven bytes cannot hold the SSRC at bytes 8 to 11.
  trans_->OnRTP(full.data(), RTPTrans::kRtpHeaderSize - 1);
  // An SSRC of 0 counts as no SSRC, even in a packet of full length.
  Feed(0, 96);
  EXPECT_EQ(trans_->session_count(), 0u);
}

TEST_F(RTPTransTest, FecPacketsReachOnlyTheFecPath) {
  Feed(0x1234, 96);
  Feed(0x1234, 126);
  Feed(0x1234, 127);
  TestSession* session = trans_->session(0x1234);
  // ProcessFec sees all three packets, the media packet included, while ProcessMedia sees only the
  // one of type 96. Types 126 and 127 still belong to the session of their SSRC, so they create no
  // session of their own.
  EXPECT_EQ(session->fec_calls, 3);
  EXPECT_EQ(session->media_calls, 1);
}

TEST_F(RTPTransTest, CapsTheSessionsAPeerCanCreateAndLogsTheRefusalOnce) {
  TestLogCapture log(kLogWrn);
  // Counts from 1 because SSRC 0 would create no session and leave the map one short of the cap.
  for (uint32_t ssrc = 1; ssrc <= RTPTrans::kMaxSessions; ++ssrc)
    Feed(ssrc, 96);
  EXPECT_EQ(trans_->session_count(), RTPTrans::kMaxSessions);
  EXPECT_EQ(log.Count(), 0u);

  Feed(1000, 96);
  Feed(1001, 96);
  EXPECT_EQ(trans_->session_count(), RTPTrans::kMaxSessions);
  EXPECT_EQ(trans_->session(1000), nullptr);
  // Two packets were refused but only the first, of SSRC 1000, is logged; otherwise a peer with
  // changing SSRCs could flood the log.
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_TRUE(log.Has(kLogWrn, "rtp_trans.cc", "ssrc 1000 refused"));

  // Known SSRCs keep flowing.
  Feed(3, 96, 5);
  EXPECT_EQ(trans_->session(3)->media_calls, 2);

  // After a reset the map is empty again and a later refusal is reported anew.
  trans_->Reset(MakeStreamId(0x20));
  // One more SSRC than the cap: 16 sessions are created again and the 17th is refused, which adds
  // the second warning.
  for (uint32_t ssrc = 1; ssrc <= RTPTrans::kMaxSessions + 1; ++ssrc)
    Feed(ssrc, 96);
  EXPECT_EQ(log.Count(), 2u);
}

TEST_F(RTPTransTest, WithoutSessionsTheAliveTimeGrowsUpToTenSeconds) {
  // Rounds every 10 ms from the start; the stream is declared dead whenever the alive time
  // has passed since the start, and each such round grows the alive time by one second.
  uint32_t expected_alive_ms = 3000;
  // At 3000 the round finds the stream dead and raises the limit to 4000, so at 3010 it reads
  // alive again. The same happens at 4000, 5000 and so on up to 9000. From 10000 on the limit no
  // longer grows and every round stays dead.
  for (int64_t now = 0; now <= 12000; now += 10) {
    clock_.now_ms = now;
    trans_->OnTimer();
    const bool expected = now < expected_alive_ms;
    ASSERT_EQ(trans_->is_alive(), expected) << "at " << now;
    if (!expected && expected_alive_ms < kMaxSessionAliveMs)
      expected_alive_ms += kSessionAliveGrowthMs;
    ASSERT_EQ(LoadConfigField(config_.session_alive_ms), expected_alive_ms) << "at " << now;
  }
  EXPECT_EQ(LoadConfigField(config_.session_alive_ms), kMaxSessionAliveMs);

  // A reset starts the clock over but keeps the grown alive time.
  trans_->Reset(MakeStreamId(0x20));
  clock_.now_ms = 12000 + 9990;
  trans_->OnTimer();
  EXPECT_TRUE(trans_->is_alive());
  // Without sessions, reaching the limit is enough to be dead: 9990 ms after the reset is still
  // alive, 10000 ms is not.
  clock_.now_ms = 12000 + 10000;
  trans_->OnTimer();
  EXPECT_FALSE(trans_->is_alive());
  EXPECT_EQ(LoadConfigField(config_.session_alive_ms), kMaxSessionAliveMs);
}

TEST_F(RTPTransTest, AnIdleSessionDiesAfterTheAliveTime) {
  TestLogCapture log(kLogInf);
  Feed(0x1234, 96);
  // Idle for exactly the alive time still counts as alive; one millisecond more does not. This
  // differs from a stream without sessions, which is dead as soon as the limit is reached.
  clock_.now_ms = 3000;
  trans_->OnTimer();
  EXPECT_TRUE(trans_->is_alive());
  EXPECT_EQ(trans_->session(0x1234)->timer_calls, 1);

  clock_.now_ms = 3001;
  trans_->OnTimer();
  EXPECT_FALSE(trans_->is_alive());
  EXPECT_EQ(trans_->session_count(), 0u);
  // Death by idleness grows the alive time by the same second, from 3000 to 4000.
  EXPECT_EQ(LoadConfigField(config_.session_alive_ms), 4000u);
  EXPECT_TRUE(log.Has(kLogInf, "rtp_trans.cc",
                      "close_session sid: " + MakeStreamId(0x10).ToString() + ", _is_alive: 0"));

  // While dead, input is ignored.
  Feed(0x1234, 96);
  int payload_type = -1;
  EXPECT_FALSE(FeedRtcp(ByeFrom(0x1234), &payload_type));
  EXPECT_EQ(trans_->session_count(), 0u);

  // SetChannel resets: alive again and sessions come back.
  Connect();
  EXPECT_TRUE(trans_->is_alive());
  Feed(0x1234, 96);
  EXPECT_EQ(trans_->session_count(), 1u);
}

TEST_F(RTPTransTest, OnceOneSessionIsAliveTheLaterOnesAreNotReexamined) {
  Feed(0x1000, 96);  // lower SSRC
  Feed(0x2000, 97);
  clock_.now_ms = 2500;
  // Only the lower SSRC is refreshed. At 3500 it has been idle for 1000 ms and the higher one for
  // 3500 ms, beyond the limit of 3000.
  Feed(0x1000, 96, 2);

  clock_.now_ms = 3500;  // the higher SSRC is idle beyond the alive time
  trans_->OnTimer();
  EXPECT_TRUE(trans_->is_alive());
  EXPECT_FALSE(trans_->session(0x1000)->dead());
  // The liveness check goes in SSRC order and stops at the first live session, so the idle one
  // behind it is not marked. Its timer still runs in the same round.
  EXPECT_FALSE(trans_->session(0x2000)->dead());
  EXPECT_EQ(trans_->session(0x2000)->timer_calls, 1);

  // The other way round: the idle lower one is marked dead and reads as missing, the live
  // higher one keeps the stream alive.
  clock_.now_ms = 6000;  // the lower one was last active at 2500
  Feed(0x2000, 97, 2);
  // Both values are nonzero, so the 0 read for video below can only come from the session being
  // dead, not from a figure that was never set.
  trans_->session(0x1000)->set_rtt_ms(40);
  trans_->session(0x2000)->set_rtt_ms(50);
  trans_->OnTimer();
  EXPECT_TRUE(trans_->is_alive());
  EXPECT_TRUE(trans_->session(0x1000)->dead());
  EXPECT_FALSE(trans_->session(0x2000)->dead());
  EXPECT_EQ(trans_->GetVideoRtt(), 0u);
  EXPECT_EQ(trans_->GetAudioRtt(), 50u);
}

TEST_F(RTPTransTest, ByeClosesTheSessionAndTheNextRoundDeletesIt) {
  Feed(0x1234, 96);
  // This pointer is valid only until the timer round below deletes the session; after that only
  // the getters are used.
  TestSession* session = trans_->session(0x1234);
  session->set_rtt_ms(42);
  session->set_fraction_lost(7);
  session->set_lost_count(9);
  EXPECT_EQ(trans_->GetVideoRtt(), 42u);
  EXPECT_EQ(trans_->GetVideoFractionLost(), 7);
  EXPECT_EQ(trans_->GetVideoLostCount(), 9u);
  EXPECT_EQ(trans_->GetAudioRtt(), 0u);

  int payload_type = -1;
  // False because a BYE is no sender report, yet the payload type is filled in since the SSRC has
  // a session.
  EXPECT_FALSE(FeedRtcp(ByeFrom(0x1234), &payload_type));
  EXPECT_EQ(payload_type, 96);
  EXPECT_TRUE(session->closed());

  Feed(0x1234, 96, 2);
  // A closed session stays in the map until the next round but takes no more media, so the count
  // remains at 1.
  EXPECT_EQ(session->media_calls, 1);

  clock_.now_ms = 10;
  trans_->OnTimer();
  // Only 10 ms have passed: with its single session closed, the stream is dead without waiting for
  // the alive time.
  EXPECT_FALSE(trans_->is_alive());
  EXPECT_EQ(trans_->session_count(), 0u);
  EXPECT_EQ(trans_->GetVideoRtt(), 0u);
  EXPECT_EQ(trans_->GetVideoFractionLost(), 0);
}

TEST_F(RTPTransTest, OnRtcpReportsWhetherASenderReportOfAKnownSsrcArrived) {
  Feed(0x1234, 96);
  avformat::SenderReport known_sr;
  known_sr.SetSenderSsrc(0x1234);
  avformat::ReceiverReport known_rr;
  known_rr.SetSenderSsrc(0x1234);
  avformat::SenderReport unknown_sr;
  unknown_sr.SetSenderSsrc(0x9999);

  struct Case {
    const char* name;
    std::vector<uint8_t> compound;
    bool expected;
    int expected_payload_type;
  };
  const Case cases[] = {
      {"sr of known ssrc", Compound(known_sr), true, 96},
      {"rr alone", Compound(known_rr), false, 96},
      {"sr of unknown ssrc", Compound(unknown_sr), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1 so that an expected 0 proves the transport wrote it.
    int payload_type = -1;
    EXPECT_EQ(FeedRtcp(c.compound, &payload_type), c.expected);
    EXPECT_EQ(payload_type, c.expected_payload_type);
  }

  int payload_type = -1;
  EXPECT_FALSE(trans_->OnRTCP(nullptr, 28, &payload_type));
  EXPECT_EQ(payload_type, 0);
  // A truncated compound only shortens what the reader gathers.
  const std::vector<uint8_t> sr = Compound(known_sr);
  // Three bytes are less than the four-byte RTCP header, so the reader finds no sender report.
  EXPECT_FALSE(trans_->OnRTCP(sr.data(), 3, &payload_type));
}

TEST_F(RTPTransTest, RtcpRefreshesTheSessionsActivity) {
  Feed(0x1234, 96);
  avformat::ReceiverReport rr;
  rr.SetSenderSsrc(0x1234);
  clock_.now_ms = 2900;
  // The session was fed at 0, so this report alone moves its activity to 2900. At 5000 it has been
  // idle for 2100 ms; counted from the RTP packet it would be 5000 and the session dead.
  FeedRtcp(Compound(rr), nullptr);
  EXPECT_EQ(trans_->session(0x1234)->last_activity_ms(), 2900);
  clock_.now_ms = 5000;
  trans_->OnTimer();
  EXPECT_TRUE(trans_->is_alive());
}

TEST_F(RTPTransTest, RateSampleMovesInStepsOfEightKbits) {
  clock_.now_ms = 5000;
  Feed(0x1234, 96, 1, 1000);
  TestSession* session = trans_->session(0x1234);
  // The first sample measures from time 0 of the clock: 1000 bytes over 5000 ms is 0.
  trans_->OnTimer();
  EXPECT_EQ(session->bitrate(), 0u);

  struct Step {
    int64_t advance_ms;
    int packets;  // of 1000 bytes each, fed before the round
    uint32_t expected_kbits;
  };
  // The division comes first and drops its fraction, so the rate moves in steps of 8: 250000 bytes
  // over 1001 ms give 249 and then 1992, where multiplying first would give 1998. A round that
  // takes no sample keeps the bytes, so the second step counts the 250 packets of the first.
  const Step steps[] = {
      {1000, 250, 0},    // not more than a second since the last sample: no new sample
      {1, 0, 1992},      // 250000 bytes / 1001 ms = 249, times 8
      {2000, 500, 2000},  // 500000 / 2000 = 250, times 8
      {1500, 1, 0},      // 1000 / 1500 = 0
  };
  // Packets are fed before the clock moves, so they fall into the interval that this round closes.
  // No step leaves the session idle for more than 2000 ms; past 3000 the round would delete it and
  // `session` would dangle.
  for (const Step& step : steps) {
    for (int i = 0; i < step.packets; ++i)
      Feed(0x1234, 96, static_cast<uint16_t>(i + 2), 1000);
    clock_.now_ms += step.advance_ms;
    trans_->OnTimer();
    EXPECT_EQ(session->bitrate(), step.expected_kbits) << "at " << clock_.now_ms;
  }
}

TEST_F(RTPTransTest, SendRtpWrapsThePacketAsCommand502) {
  const std::vector<uint8_t> packet = MakeRtp(0x1234, 96, 1, 1200);
  EXPECT_EQ(trans_->SendRTP(0x1234, packet.data(), 1200), 0);  // no channel yet

  auto channel = Connect();
  // The channel's result is passed on: 24 bytes of control header plus the 1200 of the packet.
  EXPECT_EQ(trans_->SendRTP(0x1234, packet.data(), 1200), 1224);
  ASSERT_EQ(channel->sent.size(), 1u);
  const std::vector<uint8_t>& sent = channel->sent[0];
  ASSERT_EQ(sent.size(), 1224u);
  // Numbers are big-endian: 0x01F6 is command 502, and 0x000004C8 is 1224, the length with the
  // header included. The stream id follows at bytes 8 to 23 and the RTP packet starts at byte 24.
  const uint8_t header[] = {0xFF, 0x01, 0x01, 0xF6, 0x00, 0x00, 0x04, 0xC8};
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 8),
            std::vector<uint8_t>(header, header + 8));
  const StreamId id = MakeStreamId(0x10);
  EXPECT_EQ(std::memcmp(sent.data() + 8, id.bytes, StreamId::kSize), 0);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 24, sent.end()), packet);

  // A packet longer than a control packet can describe is refused, not cut.
  std::vector<uint8_t> huge(70000, 0x55);
  EXPECT_EQ(trans_->SendRTP(0x1234, huge.data(), static_cast<uint32_t>(huge.size())), -1);
  EXPECT_EQ(channel->sent.size(), 1u);
}

TEST_F(RTPTransTest, SendRtpLogsASocketFailureAndReturnsZero) {
  TestLogCapture log(kLogErr);
  auto channel = Connect();
  channel->throw_text = "broken pipe";
  const std::vector<uint8_t> packet = MakeRtp(0x1234, 96, 1);
  // The exception ends inside SendRTP. The result is the same 0 as without a channel, so a caller
  // cannot tell the two apart and only the log shows the failure.
  EXPECT_EQ(trans_->SendRTP(0x1234, packet.data(), 100), 0);
  EXPECT_TRUE(log.Has(kLogErr, "rtp_trans.cc", "broken pipe"));
}

// An RTCP packet that builds to nothing.
class EmptyRtcpPacket : public avformat::RtcpPacket {
 public:
  // Leaves the length untouched, which makes SendRTCP return -1 and send nothing.
  void Build(uint8_t*, size_t*, size_t) const override {}
};

struct RtcpCommandCase {
  int mode;
  uint16_t command;
};

// Not based on RTPTransTest, because the mode is fixed when the transport is constructed and here
// comes from the parameter.
class RTPTransRtcpCommandTest : public ::testing::TestWithParam<RtcpCommandCase> {};

TEST_P(RTPTransRtcpCommandTest, SendRtcpWrapsTheCompoundForItsDirection) {
  FakeClock clock;
  rtcUploadConfig config;
  InitTransportConfig(&config);
  TestTrans trans(GetParam().mode, &config, MakeStreamId(0x30), &clock);

  avformat::Bye bye;
  bye.SetSenderSsrc(0x01020304);
  EXPECT_EQ(trans.SendRTCP(0x01020304, &bye), 0);  // built, nothing to send it on

  auto channel = std::make_shared<RecordingChannel>();
  trans.SetChannel(channel);
  EXPECT_EQ(trans.SendRTCP(0x01020304, &bye), 0);
  ASSERT_EQ(channel->sent.size(), 1u);
  const std::vector<uint8_t>& sent = channel->sent[0];
  const std::vector<uint8_t> compound = Compound(bye);
  ASSERT_EQ(sent.size(), 24 + compound.size());
  EXPECT_EQ(sent[2] << 8 | sent[3], GetParam().command);
  // Byte 7 is the lowest byte of the length field. Checking it alone suffices as long as header
  // and compound stay below 256 bytes, as they do for a BYE.
  EXPECT_EQ(sent[7], 24 + compound.size());
  EXPECT_EQ(std::memcmp(sent.data() + 8, MakeStreamId(0x30).bytes, StreamId::kSize), 0);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 24, sent.end()), compound);

  EmptyRtcpPacket empty;
  EXPECT_EQ(trans.SendRTCP(0x01020304, &empty), -1);
  EXPECT_EQ(channel->sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Directions, RTPTransRtcpCommandTest,
                         ::testing::Values(RtcpCommandCase{RTPTrans::kModePublish, 503},
                                           RtcpCommandCase{RTPTrans::kModePlay, 603}));

// The transport remembers the text of the last failed RTCP send and logs only a different one, so
// a broken connection does not add a line for each report. The result stays 0 either way.
TEST_F(RTPTransTest, RepeatedRtcpSendFailuresLogOnlyWhenTheTextChanges) {
  TestLogCapture log(kLogErr);
  auto channel = Connect();
  avformat::Bye bye;
  bye.SetSenderSsrc(1);
  channel->throw_text = "first failure";
  EXPECT_EQ(trans_->SendRTCP(1, &bye), 0);
  EXPECT_EQ(trans_->SendRTCP(1, &bye), 0);
  EXPECT_EQ(log.Count(), 1u);
  channel->throw_text = "second failure";
  EXPECT_EQ(trans_->SendRTCP(1, &bye), 0);
  EXPECT_EQ(log.Count(), 2u);
  EXPECT_TRUE(log.Has(kLogErr, "rtp_trans.cc", "second failure"));
}

TEST_F(PlayTransTest, CloseSaysByeForEverySessionInSsrcOrderAndKeepsTheChannel) {
  auto channel = Connect();
  // The higher SSRC is fed first, so BYEs sent in order of arrival would fail the check below.
  Feed(0x2000, 97);
  Feed(0x1000, 96);
  trans_->Close();
  EXPECT_EQ(trans_->session_count(), 0u);
  // Close deletes the sessions only; the channel must remain open for the BYEs to go out.
  EXPECT_EQ(channel->close_calls, 0);
  ASSERT_EQ(channel->sent.size(), 2u);
  const uint32_t expected_ssrcs[] = {0x1000, 0x2000};
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& sent = channel->sent[i];
    EXPECT_EQ(sent[2] << 8 | sent[3], 603);
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 24, sent.end()), ByeFrom(expected_ssrcs[i]));
  }
}

TEST_F(RTPTransTest, SetChannelResetsTheTransportAndRefusesNone) {
  TestLogCapture log(kLogErr);
  auto first = Connect();
  Feed(0x1234, 96);
  // The null check comes before the reset, so a refused call leaves the session and the open
  // channel as they were.
  EXPECT_EQ(trans_->SetChannel(nullptr), -1);
  EXPECT_TRUE(log.Has(kLogErr, "rtp_trans.cc", "channel is NULL"));
  EXPECT_EQ(trans_->session_count(), 1u);
  EXPECT_EQ(first->close_calls, 0);

  // Moved well past the alive time before the reset. If the start time stayed at 0, the round at
  // 10999 would find the stream dead.
  clock_.now_ms = 8000;
  auto second = Connect();
  EXPECT_EQ(first->close_calls, 1);
  EXPECT_EQ(trans_->session_count(), 0u);
  EXPECT_TRUE(trans_->is_alive());
  // The start time moved to the reset: still alive just before the alive time passes again.
  clock_.now_ms = 8000 + 2999;
  trans_->OnTimer();
  EXPECT_TRUE(trans_->is_alive());
  const std::vector<uint8_t> packet = MakeRtp(0x1234, 96, 1);
  trans_->SendRTP(0x1234, packet.data(), 100);
  // The test's own share keeps the replaced channel alive, so it can show that nothing was sent on
  // it.
  EXPECT_TRUE(first->sent.empty());
  EXPECT_EQ(second->sent.size(), 1u);
}

// What the host's callback saw.
struct RecoveredRecord {
  // Must be set before the callback is registered, because the callback dereferences it.
  RTPTrans* trans = nullptr;
  std::vector<std::vector<uint8_t>> packets;
  uint32_t rtt_seen = 0;
};

void RecordRecovered(const uint8_t* packet, uint32_t length, void* user_data) {
  auto* record = static_cast<RecoveredRecord*>(user_data);
  // Copies at once, since the bytes are valid only during the call.
  record->packets.emplace_back(packet, packet + length);
  // Calls back into the transport: this deadlocks if the callback runs under its mutex.
  record->rtt_seen = record->trans->GetVideoRtt();
}

TEST_F(RTPTransTest, RecoveredPacketsReachTheHostOutsideTheLock) {
  RecoveredRecord record;
  record.trans = trans_.get();
  trans_->SetRecoveredPacketCallback(&RecordRecovered, &record);
  Feed(0x1234, 96);
  // A nonzero value tells a real reading in the callback from the 0 that a missing session gives.
  trans_->session(0x1234)->set_rtt_ms(33);

  const std::vector<uint8_t> recovered = MakeRtp(0x1234, 96, 77, 60);
  // A bare 12-byte header of type 127 followed by a whole 60-byte RTP packet. The test session
  // strips the first 12 bytes and passes the other 60 to OnRecoveredRTP, as a real recovery would.
  std::vector<uint8_t> fec = MakeRtp(0x1234, 127, 78, 12);
  fec.insert(fec.end(), recovered.begin(), recovered.end());
  trans_->OnRTP(fec.data(), static_cast<uint32_t>(fec.size()));

  ASSERT_EQ(record.packets.size(), 1u);
  EXPECT_EQ(record.packets[0], recovered);
  EXPECT_EQ(record.rtt_seen, 33u);
  // The host got its own copy: the session may reuse its work buffer at once.
  std::memset(trans_->session(0x1234)->work_buffer(), 0, 60);
  EXPECT_EQ(record.packets[0], recovered);

  // Without a callback, recovered packets are dropped.
  trans_->SetRecoveredPacketCallback(nullptr, nullptr);
  trans_->OnRTP(fec.data(), static_cast<uint32_t>(fec.size()));
  EXPECT_EQ(record.packets.size(), 1u);
}

TEST_F(RTPTransTest, GetCachedRtpLooksInTheCacheOfTheSsrc) {
  TestLogCapture log(kLogWrn);
  // Preset to a nonzero value to prove that a miss writes 0.
  uint16_t length = 99;
  EXPECT_TRUE(trans_->GetCachedRTP(0x1234, 5, &length).empty());  // no cache attached
  EXPECT_EQ(length, 0);
  // The log prints the SSRC in decimal: 4660 is 0x1234.
  EXPECT_TRUE(log.Has(kLogWrn, "rtp_trans.cc", "can not find circular cache, ssrc: 4660"));

  auto cache = std::make_shared<media_manager::RTPMediaCache>(MakeStreamId(0x10));
  // The description is set before any packet goes in and names payload types 97 and 96, the ones
  // the two packets below carry.
  cache->SetSDP(
      "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n");
  const std::vector<uint8_t> video = MakeRtp(0x1234, 96, 5, 300);
  const std::vector<uint8_t> audio = MakeRtp(0x5678, 97, 9, 80);
  int error = 0;
  ASSERT_EQ(cache->InsertRTP(video.data(), 300, &error), 0);
  ASSERT_EQ(cache->InsertRTP(audio.data(), 80, &error), 0);
  trans_->SetPacketCache(cache);

  // Both streams share one media cache, so the SSRC has to pick the right one: sequence 5 with 300
  // bytes for video, then sequence 9 with 80 bytes for audio.
  media_manager::RTPBlock block = trans_->GetCachedRTP(0x1234, 5, &length);
  ASSERT_EQ(length, 300);
  EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + length), video);
  block = trans_->GetCachedRTP(0x5678, 9, &length);
  ASSERT_EQ(length, 80);
  EXPECT_EQ(std::vector<uint8_t>(block.data(), block.data() + length), audio);

  // With a cache attached, an SSRC it has not met still gives an empty block and the same warning;
  // 39321 is 0x9999.
  EXPECT_TRUE(trans_->GetCachedRTP(0x9999, 5, &length).empty());
  EXPECT_TRUE(log.Has(kLogWrn, "rtp_trans.cc", "can not find circular cache, ssrc: 39321"));
}

}  // namespace
}  // namespace ostrel
