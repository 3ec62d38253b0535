#include "engine/transport/rtp_trans/rtp_sender_trans.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/transport/avformat/rtcp_bye.h"
#include "engine/transport/avformat/rtcp_nack.h"
#include "engine/transport/avformat/rtcp_report_info.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/rtp_trans/rtp_sender_session.h"
#include "engine/transport/rtp_trans/rtp_sender_test_support.h"
#include "engine/transport/util/process_settings.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using rtp_testing::SendTransTest;

avformat::RtcpReportInfo Nack(std::vector<uint16_t> list) {
  avformat::RtcpReportInfo info;
  info.flags = avformat::kRtcpFlagNack;
  info.nack_list = std::move(list);
  return info;
}

avformat::RtcpReportBlock Block(uint32_t last_sr, uint32_t delay_ms, uint8_t fraction_lost,
                                uint32_t cumulative_lost = 0) {
  avformat::RtcpReportBlock block;
  block.last_sr = last_sr;
  block.delay_since_last_sr = delay_ms << 16;
  block.fraction_lost = fraction_lost;
  block.cumulative_lost = cumulative_lost;
  return block;
}

avformat::RtcpReportInfo Report(std::vector<avformat::RtcpReportBlock> blocks) {
  avformat::RtcpReportInfo info;
  info.flags = avformat::kRtcpFlagRr;
  info.report_blocks = std::move(blocks);
  return info;
}

class SendSessionTest : public SendTransTest {
 protected:
  void Deliver(uint32_t ssrc, const avformat::RtcpReportInfo& info) {
    RTPSendSession* session = trans_->send_session(ssrc);
    ASSERT_NE(session, nullptr);
    session->OnRTCP(info, clock_.now_ms);
  }
  // A report that makes the session measure `rtt_ms`.
  void ReportRtt(uint32_t ssrc, uint32_t rtt_ms, uint8_t fraction_lost = 0) {
    Deliver(ssrc, Report({Block(static_cast<uint32_t>(clock_.now_ms) - rtt_ms, 0,
                                fraction_lost)}));
  }
  // Packets every 20 ms with timer rounds until the session sends steadily.
  void SendSteadily(uint32_t ssrc, int payload_type, uint16_t* sequence, int64_t duration_ms) {
    for (int64_t t = 0; t <= duration_ms; t += 20) {
      Publish(Packet(ssrc, payload_type, (*sequence)++, 100));
      clock_.now_ms += 20;
      trans_->OnTimer();
    }
  }
  size_t NackAnswers(uint32_t ssrc, uint16_t sequence) {
    const size_t before = trans_->rtp.size();
    Deliver(ssrc, Nack({sequence}));
    return trans_->rtp.size() - before;
  }
};

struct LimitCase {
  const char* name;
  int payload_type;
  bool layered;  // bit 7 of byte 18
  int limit;
};

TEST_F(SendSessionTest, NackAnswersStopAtTheRetransmissionLimit) {
  const LimitCase cases[] = {
      {"video", kVideoPayloadType, false, 5},
      {"video with bit 7 of byte 18", kVideoPayloadType, true, 7},
      {"audio", kAudioPayloadType, false, 9},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    trans_ = std::make_unique<rtp_testing::FakeSendTrans>(&config_, StreamId(), &clock_);
    std::vector<uint8_t> packet = Packet(kVideoSsrc, c.payload_type, 10, 100);
    packet[18] = c.layered ? 0x80 : 0x7F;
    Publish(packet);
    trans_->rtp.clear();
    int answers = 0;
    for (int round = 0; round < 12; ++round) {
      clock_.now_ms += 100;
      answers += static_cast<int>(NackAnswers(kVideoSsrc, 10));
    }
    EXPECT_EQ(answers, c.limit);
    for (const auto& sent : trans_->rtp)
      EXPECT_EQ(sent, packet);
  }
}

TEST_F(SendSessionTest, NackAnswersKeepTheRetryGapOfTwoThirdsOfTheMeanRtt) {
  Publish(Video(10, 100));
  ReportRtt(kVideoSsrc, 180);
  trans_->WatchNetwork(clock_.now_ms);
  ASSERT_EQ(trans_->mean_rtt_ms(), 90u);  // gap = max(30, 60)
  trans_->rtp.clear();
  EXPECT_EQ(NackAnswers(kVideoSsrc, 10), 1u);
  clock_.now_ms += 20;
  EXPECT_EQ(NackAnswers(kVideoSsrc, 10), 0u);
  clock_.now_ms += 40;  // 60 ms: not more than the gap
  EXPECT_EQ(NackAnswers(kVideoSsrc, 10), 0u);
  clock_.now_ms += 1;
  EXPECT_EQ(NackAnswers(kVideoSsrc, 10), 1u);
}

TEST_F(SendSessionTest, NackAgesFollowTheWrapAroundAndOldOrMissingPacketsAreNotAnswered) {
  // All of one timestamp but one, which lies 20 s of the 90 kHz clock from the newest.
  auto at_timestamp = [](std::vector<uint8_t> packet, uint32_t timestamp) {
    for (int i = 0; i < 4; ++i)
      packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    return packet;
  };
  const uint32_t timestamp = 5000000;
  for (uint16_t sequence : {65530, 65531, 0, 5})
    Publish(at_timestamp(Video(sequence, 100), timestamp));
  trans_->cache[64000] = at_timestamp(Video(64000, 100), timestamp);
  trans_->cache[65520] = at_timestamp(Video(65520, 100), timestamp - 20 * 90000);
  trans_->cache[65521] = at_timestamp(Video(65521, 100), timestamp - 20 * 90000 + 1);
  trans_->rtp.clear();
  ASSERT_EQ(trans_->send_session(kVideoSsrc)->highest_sequence(), 5);
  EXPECT_EQ(NackAnswers(kVideoSsrc, 65530), 1u);  // age 11
  EXPECT_EQ(NackAnswers(kVideoSsrc, 64000), 0u);  // age 1541 > 450
  EXPECT_EQ(NackAnswers(kVideoSsrc, 65520), 0u);
  EXPECT_EQ(NackAnswers(kVideoSsrc, 65521), 1u);  // just under 20 s
  EXPECT_EQ(NackAnswers(kVideoSsrc, 65529), 0u);  // not cached
  StoreConfigField(config_.max_packet_age, 0u);   // no age limit
  EXPECT_EQ(NackAnswers(kVideoSsrc, 64000), 1u);
}

TEST_F(SendSessionTest, NackTracesNameDropsAndAnswersOfADegradedVideoStream) {
  TestLogCapture log(kLogRtp);
  StoreConfigField<uint8_t>(config_.drop_video, 1);
  for (uint16_t sequence = 1; sequence <= 500; ++sequence)
    Publish(Video(sequence, 100));
  // Enter the degraded state through the round-trip time.
  for (int i = 0; i < 4; ++i) {
    ReportRtt(kVideoSsrc, 3000);
    clock_.now_ms += 1001;
    trans_->WatchNetwork(clock_.now_ms);
  }
  ASSERT_TRUE(trans_->degraded());
  trans_->rtp.clear();
  Deliver(kVideoSsrc, Nack({499, 20}));
  const char* file = "rtp_sender_session.cc";
  EXPECT_TRUE(log.Has(kLogRtcp, file, "RTCP_S_NACK streamid "));
  EXPECT_TRUE(log.Has(kLogRtcp, file, "ssrc 466400 seq 0 payload 96 seqnumber 499,20,"));
  EXPECT_TRUE(log.Has(kLogRtcp, file, "RTP_S_NACK_DROP1 streamid "));
  EXPECT_TRUE(log.Has(kLogRtcp, file, "RTP_S_NACK_DROP2 streamid "));
  EXPECT_TRUE(log.Has(kLogRtcp, file, "ssrc 466400 seq 20 payload 96"));  // age 480
  // Answered all the same: dropping video is the publish session's business.
  EXPECT_EQ(trans_->rtp.size(), 1u);
  EXPECT_TRUE(log.Has(kLogRtp, file, "RTP_S_NACK streamid "));
  EXPECT_TRUE(log.Has(kLogRtp, file, "seq 499 payload 96 timestamp 479047 len 100"));
}

TEST_F(SendSessionTest, MediaPacketsTrimTheRetransmissionHistory) {
  StoreConfigField(config_.max_nacklst_size, 3u);
  for (uint16_t sequence = 1; sequence <= 10; ++sequence)
    Publish(Video(sequence, 100));
  Deliver(kVideoSsrc, Nack({1, 2, 3, 4, 5, 6}));
  RTPSendSession* session = trans_->send_session(kVideoSsrc);
  EXPECT_EQ(session->sequence_list_size(), 6u);
  Publish(Video(11, 100));
  ASSERT_EQ(session->sequence_list_size(), 3u);
  uint16_t oldest = 0;
  ASSERT_TRUE(session->OldestSequence(&oldest));
  EXPECT_EQ(oldest, 4);
  // Entries further behind the newest than the age limit go as well.
  StoreConfigField(config_.max_packet_age, 10u);
  Publish(Video(15, 100));  // 4 is 11 behind
  EXPECT_EQ(session->sequence_list_size(), 2u);
}

// A player stopping says BYE under the SSRC of the stream it played; when the server passes
// that on, the publisher's session must stay open and keep answering its other viewers.
TEST_F(SendSessionTest, APlayersByeLeavesTheSendSessionOpen) {
  for (uint16_t sequence = 1; sequence <= 3; ++sequence)
    Publish(Video(sequence, 100));
  auto feed = [this](const avformat::RtcpPacket& packet) {
    std::vector<uint8_t> bytes(RTPTrans::kMaxRtcpSize);
    size_t length = 0;
    packet.BuildCompound(bytes.data(), &length, bytes.size());
    trans_->OnRTCP(bytes.data(), static_cast<uint32_t>(length), nullptr);
  };
  avformat::Bye bye;
  bye.SetSenderSsrc(kVideoSsrc);
  feed(bye);
  RTPSendSession* session = trans_->send_session(kVideoSsrc);
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->closed());

  avformat::Nack nack;
  nack.SetSenderSsrc(kVideoSsrc);
  nack.SetMediaSsrc(kVideoSsrc);
  const uint16_t lost[] = {2};
  nack.WithList(lost, 1);
  const size_t before = trans_->rtp.size();
  feed(nack);
  ASSERT_EQ(trans_->rtp.size(), before + 1) << "the NACK after the BYE is answered";
  EXPECT_EQ(trans_->rtp.back(), Video(2, 100));

  clock_.now_ms += 1000;
  trans_->OnTimer();
  ASSERT_NE(trans_->send_session(kVideoSsrc), nullptr);
  EXPECT_FALSE(trans_->send_session(kVideoSsrc)->dead());
}

TEST_F(SendSessionTest, ReceiverReportsGiveTheLargestBlockRttAndTheLastBlocksLoss) {
  Publish(Audio(1, 100));
  RTPSendSession* session = trans_->send_session(kAudioSsrc);
  const uint32_t now = static_cast<uint32_t>(clock_.now_ms);
  struct RttCase {
    const char* name;
    std::vector<avformat::RtcpReportBlock> blocks;
    uint32_t rtt;
    uint8_t fraction_lost;
    uint32_t lost;
  };
  const RttCase cases[] = {
      {"last SR 0", {Block(0, 0, 10, 3)}, 0, 10, 3},
      {"used minus delay", {Block(now - 300, 100, 20, 4)}, 200, 20, 4},
      {"delay above used", {Block(now - 100, 150, 0)}, 0, 0, 0},
      {"largest block wins, last loss wins",
       {Block(now - 250, 50, 9, 1), Block(now - 500, 100, 7, 2), Block(now - 90, 0, 5, 6)},
       400,
       5,
       6},
  };
  for (const RttCase& c : cases) {
    SCOPED_TRACE(c.name);
    avformat::RtcpReportInfo info = Report(c.blocks);
    session->OnRTCP(info, clock_.now_ms);
    EXPECT_EQ(session->rtt_ms(), c.rtt);
    EXPECT_EQ(info.round_trip_time_ms, c.rtt);
    EXPECT_EQ(session->fraction_lost(), c.fraction_lost);
    EXPECT_EQ(session->lost_count(), c.lost);
  }
  avformat::RtcpReportInfo remb;
  remb.flags = avformat::kRtcpFlagRemb;
  remb.remb_bitrate = 654321;
  session->OnRTCP(remb, clock_.now_ms);
  EXPECT_EQ(session->peer_bitrate(), 654321u);
}

TEST_F(SendSessionTest, ExpectedBitrateBoundsTheEstimator) {
  struct BoundCase {
    uint32_t bitrate;
    uint32_t floor;
  };
  const BoundCase cases[] = {{300000, 50000}, {1000000, 100000}, {30000, 30000}};
  Publish(Audio(1, 100));
  RTPSendSession* session = trans_->send_session(kAudioSsrc);
  int64_t t = clock_.now_ms;
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.bitrate);
    trans_->set_expect_bitrate(c.bitrate);
    SendSideBandwidthEstimation* estimator = session->estimator();
    EXPECT_EQ(estimator->loss_bitrate(), c.bitrate);
    EXPECT_EQ(estimator->rtt_bitrate(), c.bitrate);
    for (int i = 0; i < 60; ++i) {
      t += 1000;
      estimator->UpdateFromReport(255, 10, 1000, t);
    }
    EXPECT_EQ(estimator->loss_bitrate(), c.floor);
  }
  // A session made later starts from the stored expected bitrate.
  Publish(Video(1, 100));
  EXPECT_EQ(trans_->send_session(kVideoSsrc)->estimator()->loss_bitrate(), 30000u);
}

TEST_F(SendSessionTest, SenderReportsStartWithTheFirstPacketAndRecurAfterTheInterval) {
  trans_->OnTimer();
  trans_->cache[1] = Audio(1, 100);
  Publish(Video(1, 100));  // creates the video session
  trans_->rtcp.clear();
  trans_->OnTimer();
  ASSERT_EQ(trans_->rtcp.size(), 1u);
  const std::vector<uint8_t> first = trans_->rtcp[0];
  EXPECT_EQ(first[1], 200);
  EXPECT_EQ(first[0] & 0x1F, 0);  // no report blocks
  auto u32 = [](const std::vector<uint8_t>& b, size_t o) {
    return static_cast<uint32_t>(b[o]) << 24 | b[o + 1] << 16 | b[o + 2] << 8 | b[o + 3];
  };
  EXPECT_EQ(u32(first, 4), kVideoSsrc);
  EXPECT_EQ(u32(first, 8), static_cast<uint32_t>(clock_.now_ms / 1000));
  EXPECT_EQ(u32(first, 16), 7u + 960u);  // no time passed since the packet
  EXPECT_EQ(u32(first, 20), 1u);
  EXPECT_EQ(u32(first, 24), 100u);
  ASSERT_GT(first.size(), 28u + 10);
  EXPECT_EQ(first[29], 202);  // SDES follows
  EXPECT_EQ(u32(first, 32), kVideoSsrc);
  EXPECT_EQ(first[36], 1);  // CNAME item
  const std::string cname(first.begin() + 38, first.begin() + 38 + first[37]);
  EXPECT_EQ(cname, GetDeploymentSetting(DeploymentSetting::kRtcpCName));

  clock_.now_ms += 1000;  // not more than the interval
  trans_->OnTimer();
  EXPECT_EQ(trans_->rtcp.size(), 1u);
  clock_.now_ms += 1;
  trans_->OnTimer();
  ASSERT_EQ(trans_->rtcp.size(), 2u);
  EXPECT_EQ(u32(trans_->rtcp[1], 16), 7u + 960u + 1001u * 90u);
}

TEST_F(SendSessionTest, EstimateNeedsSteadySending) {
  uint32_t bitrate = 1;
  uint8_t loss = 1;
  int64_t rtt = 1;
  trans_->get_video_estimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(bitrate, 0u);
  EXPECT_EQ(loss, 0);
  EXPECT_EQ(rtt, 0);

  trans_->set_expect_bitrate(600000);
  uint16_t sequence = 1;
  SendSteadily(kAudioSsrc, kAudioPayloadType, &sequence, 2900);
  RTPSendSession* audio = trans_->send_session(kAudioSsrc);
  EXPECT_TRUE(audio->sending_recently());
  EXPECT_FALSE(audio->sending_steadily());
  EXPECT_FALSE(audio->GetEstimate(&bitrate, &loss, &rtt));
  SendSteadily(kAudioSsrc, kAudioPayloadType, &sequence, 200);
  ASSERT_TRUE(audio->sending_steadily());
  // Audio only: its estimate, cut to half the expected bitrate, with its own loss.
  ReportRtt(kAudioSsrc, 40, 12);
  trans_->get_video_estimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(bitrate, 300000u);
  EXPECT_EQ(loss, 12);

  // A pause of 3 s ends the steady state.
  clock_.now_ms += 3000;
  trans_->OnTimer();
  EXPECT_FALSE(audio->sending_recently());
  EXPECT_FALSE(audio->GetEstimate(&bitrate, &loss, &rtt));
}

TEST_F(SendSessionTest, VideoEstimateComesFirstAndCarriesTheSessionsOwnLoss) {
  trans_->set_expect_bitrate(500000);
  for (uint16_t sequence = 1; sequence < 200; ++sequence) {
    Publish(Video(sequence, 100));
    Publish(Audio(sequence, 100));
    clock_.now_ms += 20;
    trans_->OnTimer();
  }
  // The session keeps the report's loss; the estimator waits for enough packets first.
  ReportRtt(kVideoSsrc, 40, 77);
  ReportRtt(kAudioSsrc, 40, 5);
  uint32_t bitrate = 0;
  uint8_t loss = 0;
  int64_t rtt = 0;
  trans_->get_video_estimate(&bitrate, &loss, &rtt);
  EXPECT_EQ(loss, 77);
  EXPECT_EQ(bitrate, trans_->send_session(kVideoSsrc)->estimator()->loss_bitrate());
  EXPECT_GT(bitrate, 250000u);  // not the audio path's half budget
}

TEST_F(SendSessionTest, NetworkWatchEntersAndLeavesTheDegradedState) {
  trans_->set_expect_bitrate(800000);
  uint16_t audio_sequence = 1;
  uint16_t video_sequence = 1;
  Publish(Video(video_sequence++, 100));
  SendSteadily(kAudioSsrc, kAudioPayloadType, &audio_sequence, 3100);
  ASSERT_FALSE(trans_->degraded());

  // Mean RTT: 1000 -> 500 -> 750 -> 875: degraded above 800.
  for (uint32_t expected_mean : {500u, 750u, 875u}) {
    ReportRtt(kVideoSsrc, 1000);
    clock_.now_ms += 1001;
    trans_->OnTimer();
    EXPECT_EQ(trans_->mean_rtt_ms(), expected_mean);
  }
  EXPECT_TRUE(trans_->degraded());

  // Good measures for more than 5 s bring it back; one bad second restarts the count.
  struct Step {
    uint32_t rtt;
    bool degraded_after;
  };
  const Step steps[] = {
      {10, true},    // mean 442: good since now
      {10, true},    // 226
      {10, true},    // 118
      {10, true},    // 64
      {2000, true},  // 1032: bad again
      {10, true},    // 521: still above 500
      {10, true},    // 265: good since now
      {10, true},    {10, true}, {10, true}, {10, true},  // 1 to 4 s
      {10, false},   // more than 5 s
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    ReportRtt(kVideoSsrc, step.rtt);
    clock_.now_ms += 1001;
    Publish(Video(video_sequence++, 100));
    Publish(Packet(kAudioSsrc, kAudioPayloadType, audio_sequence++, 100));
    trans_->OnTimer();
    EXPECT_EQ(trans_->degraded(), step.degraded_after) << "mean rtt " << trans_->mean_rtt_ms();
  }
  // Leaving the state restarts the video estimate from audio's, at most half the budget.
  EXPECT_EQ(trans_->send_session(kVideoSsrc)->estimator()->loss_bitrate(), 400000u);
}

TEST_F(SendSessionTest, NetworkWatchCountsLossOnlyOfSteadySenders) {
  Publish(Video(1, 100));
  ReportRtt(kVideoSsrc, 10, 255);
  clock_.now_ms += 1001;
  trans_->OnTimer();
  EXPECT_EQ(trans_->mean_fraction_lost(), 0u);  // the video session is not steady yet
  uint16_t sequence = 2;
  SendSteadily(kVideoSsrc, kVideoPayloadType, &sequence, 3100);
  ReportRtt(kVideoSsrc, 10, 255);
  clock_.now_ms += 1001;
  trans_->OnTimer();
  EXPECT_GT(trans_->mean_fraction_lost(), 0u);
  // 255 halves towards the running mean; above 40 % degrades.
  while (!trans_->degraded() && trans_->mean_fraction_lost() < 255) {
    ReportRtt(kVideoSsrc, 10, 255);
    Publish(Video(sequence++, 100));
    clock_.now_ms += 1001;
    trans_->OnTimer();
  }
  EXPECT_TRUE(trans_->degraded());
  EXPECT_GT(trans_->mean_fraction_lost() * 100 / 255, 40u);
}

// A publish transport whose timer runs only when NextTimerDueMs says, and after every report
// it is handed (as the publish loop runs it), agrees at every millisecond with one whose timer
// runs every millisecond: the same sender reports at the same times, the same sending flags,
// rates, dead sessions and liveness. Media starts, pauses for longer than the sending pause,
// starts again and stops; the server's reports stop before the end, so the stream dies.
TEST_F(SendSessionTest, TimerRunOnlyWhenDueAgreesWithOneRunEveryMillisecond) {
  rtp_testing::FakeClock& clock = clock_;
  rtcUploadConfig every_config;
  rtcUploadConfig due_config;
  for (rtcUploadConfig* config : {&every_config, &due_config}) {
    InitTransportConfig(config);
    StoreConfigField(config->session_alive_ms, 3000u);
  }
  rtp_testing::FakeSendTrans every(&every_config, StreamId(), &clock);
  rtp_testing::FakeSendTrans due(&due_config, StreamId(), &clock);
  constexpr uint32_t kSsrcs[] = {0x71DE0, 0xA0D10};
  constexpr int kPayloadTypes[] = {kVideoPayloadType, kAudioPayloadType};
  uint16_t sequence = 1;
  std::optional<int64_t> next_due = due.NextTimerDueMs();
  int due_rounds = 0;
  const int64_t start = clock.now_ms;
  for (int64_t t = 0; t <= 16000; ++t) {
    clock.now_ms = start + t;
    bool woken = false;
    const bool media = (t >= 500 && t < 4500) || (t >= 8600 && t < 10000);
    if (media && t % 20 == 0) {
      for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t> packet =
            Packet(kSsrcs[i], kPayloadTypes[i], sequence, 100 + t % 7);
        every.OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
        due.OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
      }
      ++sequence;
      // The host's packet wakes the loop when it brought the timer forward.
      const std::optional<int64_t> after = due.NextTimerDueMs();
      woken = !after || !next_due || *after < *next_due;
    }
    if (t >= 600 && t < 12000 && t % 1000 == 600) {
      for (uint32_t ssrc : kSsrcs) {
        avformat::RtcpReportInfo report;
        report.flags = avformat::kRtcpFlagRr;
        avformat::RtcpReportBlock block;
        block.last_sr = static_cast<uint32_t>(clock.now_ms) - 30;
        block.fraction_lost = static_cast<uint8_t>(t / 1000);
        report.report_blocks.push_back(block);
        for (rtp_testing::FakeSendTrans* trans : {&every, &due}) {
          if (RTPSendSession* session = trans->send_session(ssrc))
            session->OnRTCP(report, clock.now_ms);
        }
      }
      woken = true;  // what arrives from the server wakes the loop
    }
    every.OnTimer();
    if (woken || !next_due || clock.now_ms >= *next_due) {
      due.OnTimer();
      ++due_rounds;
      next_due = due.NextTimerDueMs();
    }
    SCOPED_TRACE(testing::Message() << "at " << t << " ms");
    ASSERT_EQ(due.rtcp, every.rtcp);
    ASSERT_EQ(due.is_alive(), every.is_alive());
    ASSERT_EQ(due.mean_rtt_ms(), every.mean_rtt_ms());
    ASSERT_EQ(due.mean_fraction_lost(), every.mean_fraction_lost());
    for (uint32_t ssrc : kSsrcs) {
      RTPSendSession* a = every.send_session(ssrc);
      RTPSendSession* b = due.send_session(ssrc);
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a == nullptr) continue;
      ASSERT_EQ(b->sending_recently(), a->sending_recently());
      ASSERT_EQ(b->sending_steadily(), a->sending_steadily());
      ASSERT_EQ(b->bitrate(), a->bitrate());
      ASSERT_EQ(b->dead(), a->dead());
    }
  }
  // The stream died once the server's reports had stopped.
  EXPECT_FALSE(every.is_alive());
  EXPECT_GT(every.rtcp.size(), 20u);
  // Mostly the timers' own times and the server's reports: a small part of the 16001 rounds.
  EXPECT_LT(due_rounds, 400);
}

}  // namespace
}  // namespace ostrel
