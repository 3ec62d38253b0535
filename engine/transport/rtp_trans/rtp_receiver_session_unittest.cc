#include "engine/transport/rtp_trans/rtp_receiver_session.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"
#include "engine/transport/avformat/rtcp_reader.h"
#include "engine/transport/avformat/rtcp_sender_report.h"
#include "engine/transport/avformat/rtcp_report_info.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/process_settings.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using rtp_testing::FakeClock;
using Packet = std::vector<uint8_t>;

constexpr uint32_t kSsrc = 0x11223344;

StreamId TestStreamId() {
  StreamId id;
  for (size_t i = 0; i < StreamId::kSize; ++i)
    id.bytes[i] = static_cast<uint8_t>(0x40 + i);
  return id;
}

Packet MediaPacket(uint16_t sequence, uint32_t timestamp = 9000, size_t size = 100,
                   int payload_type = kVideoPayloadType) {
  Packet packet = rtp_testing::MakeRtp(kSsrc, payload_type, sequence, size);
  packet[4] = static_cast<uint8_t>(timestamp >> 24);
  packet[5] = static_cast<uint8_t>(timestamp >> 16);
  packet[6] = static_cast<uint8_t>(timestamp >> 8);
  packet[7] = static_cast<uint8_t>(timestamp);
  return packet;
}

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Writes the recovery fields every FEC format shares: the XOR of lengths (little-endian at
// 14-15), of timestamps (big-endian at `timestamp_at`) and of the payloads from `payload_at`.
void XorMembers(const std::vector<Packet>& members, size_t timestamp_at, size_t payload_at,
                Packet* fec) {
  size_t longest = 0;
  for (const Packet& m : members)
    longest = std::max(longest, m.size());
  fec->resize(payload_at + longest - 12);
  uint16_t length = 0;
  uint32_t timestamp = 0;
  for (const Packet& m : members) {
    length ^= static_cast<uint16_t>(m.size());
    timestamp ^= Be32(m.data() + 4);
    for (size_t i = 12; i < m.size(); ++i)
      (*fec)[payload_at + i - 12] ^= m[i];
  }
  (*fec)[14] = static_cast<uint8_t>(length);
  (*fec)[15] = static_cast<uint8_t>(length >> 8);
  for (int i = 0; i < 4; ++i)
    (*fec)[timestamp_at + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
}

void WriteFecHeader(uint8_t second_byte, uint16_t sequence, Packet* fec) {
  (*fec)[0] = 0x80;
  (*fec)[1] = second_byte;
  (*fec)[2] = static_cast<uint8_t>(sequence >> 8);
  (*fec)[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i)
    (*fec)[8 + i] = static_cast<uint8_t>(kSsrc >> (24 - 8 * i));
}

// The sender's XOR FEC packet (payload type 127) over `members`, which start at `base` and
// are picked by `mask`.
Packet XorFec(uint16_t sequence, uint16_t base, uint32_t mask, const std::vector<Packet>& members) {
  Packet fec(25);
  XorMembers(members, 20, 25, &fec);
  WriteFecHeader(0xFF, sequence, &fec);
  fec[12] = static_cast<uint8_t>(base >> 8);
  fec[13] = static_cast<uint8_t>(base);
  uint8_t types = 0;
  uint8_t first = 0;
  uint8_t markers = 0;
  for (const Packet& m : members) {
    types ^= m[1] & 0x7F;
    first ^= m[0];
    markers ^= (m[1] >> 7) & 1;
  }
  fec[16] = static_cast<uint8_t>(0x80 | types);
  fec[17] = static_cast<uint8_t>(mask >> 16);
  fec[18] = static_cast<uint8_t>(mask >> 8);
  fec[19] = static_cast<uint8_t>(mask);
  fec[24] = static_cast<uint8_t>((first & ~0x40) | (markers << 6));
  return fec;
}

// The sender's group FEC packet (payload type 126).
Packet GroupFec(uint16_t sequence, uint16_t base, uint8_t count, uint8_t step,
                const std::vector<Packet>& members) {
  Packet fec(32);
  XorMembers(members, 16, 32, &fec);
  WriteFecHeader(0xFE, sequence, &fec);
  fec[12] = 0xC0;
  uint8_t types = 0;
  for (const Packet& m : members)
    types ^= m[1];
  fec[13] = types;
  fec[28] = static_cast<uint8_t>(base >> 8);
  fec[29] = static_cast<uint8_t>(base);
  fec[30] = count;
  fec[31] = step;
  return fec;
}

// A play transport whose packet cache is a map and whose RTCP goes into a list.
class CachingRecvTrans : public RTPRecvTrans {
 public:
  using RTPRecvTrans::RTPRecvTrans;

  media_manager::RTPBlock GetCachedRTP(uint32_t, uint16_t sequence, uint16_t* length) override {
    auto found = cache.find(sequence);
    if (found == cache.end()) {
      *length = 0;
      return media_manager::RTPBlock();
    }
    *length = static_cast<uint16_t>(found->second.size());
    return media_manager::RTPBlock(found->second.data(),
                                   static_cast<uint32_t>(found->second.size()));
  }
  int SendRTCP(uint32_t, avformat::RtcpPacket* packet) override {
    uint8_t compound[kMaxRtcpSize];
    size_t length = 0;
    packet->BuildCompound(compound, &length, sizeof(compound));
    rtcp.emplace_back(compound, compound + length);
    return 0;
  }

  std::map<uint16_t, Packet> cache;
  std::vector<Packet> rtcp;
};

class RecvSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitTransportConfig(&config_);
    trans_ = std::make_unique<CachingRecvTrans>(&config_, TestStreamId(), &clock_);
    trans_->SetRecoveredPacketCallback(&RecvSessionTest::OnRecovered, this);
  }

  static void OnRecovered(const uint8_t* packet, uint32_t length, void* user_data) {
    auto* self = static_cast<RecvSessionTest*>(user_data);
    // Recovered packets reach the host only once the transport's mutex is free.
    EXPECT_TRUE(self->trans_->mutex().try_lock());
    self->trans_->mutex().unlock();
    self->recovered_.emplace_back(packet, packet + length);
  }

  // As the play session does: the packet enters the cache, then the transport.
  void Receive(const Packet& packet) {
    const int payload_type = packet[1] & 0x7F;
    if (payload_type != kXorFecPayloadType && payload_type != kGroupFecPayloadType)
      trans_->cache[static_cast<uint16_t>(packet[2] << 8 | packet[3])] = packet;
    trans_->OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  void ReceiveSequences(std::initializer_list<int> sequences) {
    for (int s : sequences)
      Receive(MediaPacket(static_cast<uint16_t>(s)));
  }
  RTPRecvSession* session() {
    return static_cast<RTPRecvSession*>(trans_->FindSession(kSsrc));
  }
  // The compounds sent since the last call, parsed.
  std::vector<avformat::RtcpReportInfo> TakeRtcp() {
    std::vector<avformat::RtcpReportInfo> infos;
    avformat::RtcpReader reader(&clock_);
    for (const Packet& compound : trans_->rtcp) {
      infos.emplace_back();
      reader.Parse(compound.data(), compound.size(), &infos.back());
    }
    trans_->rtcp.clear();
    return infos;
  }
  // The sequence numbers asked for by the NACKs sent since the last call.
  std::vector<uint16_t> TakeNacked() {
    std::vector<uint16_t> nacked;
    for (const auto& info : TakeRtcp()) {
      if (info.flags & avformat::kRtcpFlagNack)
        nacked.insert(nacked.end(), info.nack_list.begin(), info.nack_list.end());
    }
    return nacked;
  }
  void Tick(int64_t advance_ms) {
    clock_.now_ms += advance_ms;
    trans_->OnTimer();
  }

  FakeClock clock_{100000};
  rtcPlayerConfig player_config_;
  rtcTransportConfig& config_ = player_config_.transport;
  std::unique_ptr<CachingRecvTrans> trans_;
  std::vector<Packet> recovered_;
};

TEST_F(RecvSessionTest, GapIsListedNackedAndLatePacketCountsAsRetransmission) {
  ReceiveSequences({1, 2});
  Tick(0);  // first scan: nothing missing yet
  ReceiveSequences({5});
  EXPECT_TRUE(session()->IsListed(3));
  EXPECT_TRUE(session()->IsListed(4));
  EXPECT_EQ(session()->sequence_list_size(), 2u);
  TakeRtcp();

  Tick(11);
  // A packet id 3 with bitmask 0x0001: the raw NACK says exactly 3 and 4.
  bool found_nack = false;
  for (const Packet& compound : trans_->rtcp) {
    if (compound.size() >= 16 && compound[1] == 205) {
      found_nack = true;
      EXPECT_EQ((compound[12] << 8) | compound[13], 3);
      EXPECT_EQ((compound[14] << 8) | compound[15], 0x0001);
    }
  }
  EXPECT_TRUE(found_nack);
  trans_->rtcp.clear();

  ReceiveSequences({3});
  EXPECT_EQ(session()->retrans_nack(), 1u);
  EXPECT_EQ(session()->packets(), 3u);  // 1, 2, 5: the retransmission is not counted
  EXPECT_EQ(session()->highest_sequence(), 5);
  EXPECT_FALSE(session()->IsListed(3));
  EXPECT_TRUE(session()->IsListed(4));
}

TEST_F(RecvSessionTest, LatePacketNeverAskedForIsCountedNormally) {
  ReceiveSequences({1, 4, 2});
  EXPECT_EQ(session()->retrans_nack(), 0u);
  EXPECT_EQ(session()->packets(), 3u);
  EXPECT_EQ(session()->highest_sequence(), 4);
  EXPECT_FALSE(session()->IsListed(2));
}

TEST_F(RecvSessionTest, DuplicateAddsOnlyToPackets) {
  ReceiveSequences({7, 8});
  const uint32_t bytes = session()->bytes();
  const int64_t activity = session()->last_activity_ms();
  clock_.now_ms += 500;
  ReceiveSequences({8});
  EXPECT_EQ(session()->packets(), 3u);
  EXPECT_EQ(session()->bytes(), bytes);
  EXPECT_EQ(session()->last_activity_ms(), activity);
  EXPECT_EQ(session()->sequence_list_size(), 0u);
}

TEST_F(RecvSessionTest, RetriesRespectIntervalThrottleAndCap) {
  int draws = 0;
  ReceiveSequences({1});
  session()->set_random_draw([&draws] { return draws++; });  // odd, even, odd, ...
  ReceiveSequences({3});
  std::vector<int> asked_at_scan;
  for (int scan = 0; scan < 100; ++scan) {
    Tick(31);
    if (TakeNacked().empty())
      continue;
    asked_at_scan.push_back(scan);
    // A scan 11 ms after a request (inside the retry interval) does not ask again.
    Tick(11);
    EXPECT_TRUE(TakeNacked().empty()) << "scan " << scan;
    clock_.now_ms -= 11;
  }
  ASSERT_EQ(asked_at_scan.size(), RTPRecvSession::kMaxNackCount);
  // The first ten requests come on every scan; from the 11th on the draw decides: the first
  // draw (0) is even, then the draws alternate, so every other scan asks.
  for (int i = 0; i <= 10; ++i)
    EXPECT_EQ(asked_at_scan[i], i);
  for (size_t i = 11; i < asked_at_scan.size(); ++i)
    EXPECT_EQ(asked_at_scan[i] - asked_at_scan[i - 1], 2) << i;
}

TEST_F(RecvSessionTest, ListLimits) {
  struct Case {
    uint32_t max_size;
    uint32_t max_age;
    int next_sequence;  // received after 0
    size_t expected_size;
    int expected_oldest;  // -1: list empty
  };
  const Case cases[] = {
      {250, 0, 301, 250, 51},   // a gap of 300 keeps the 250 newest
      {250, 450, 301, 250, 51},
      {1000, 100, 301, 100, 201},  // older than 100 behind 301 is given up
      {0, 450, 301, 0, -1},     // the list is off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_size);
    SetUp();
    config_.max_nacklst_size = c.max_size;
    config_.max_packet_age = c.max_age;
    ReceiveSequences({0, c.next_sequence});
    EXPECT_EQ(session()->sequence_list_size(), c.expected_size);
    if (c.expected_oldest >= 0) {
      EXPECT_TRUE(session()->IsListed(static_cast<uint16_t>(c.expected_oldest)));
      EXPECT_FALSE(session()->IsListed(static_cast<uint16_t>(c.expected_oldest - 1)));
      EXPECT_TRUE(session()->IsListed(static_cast<uint16_t>(c.next_sequence - 1)));
    }
  }
}

TEST_F(RecvSessionTest, OldReceivedEntriesStopCountingAsDuplicates) {
  config_.max_packet_age = 10;
  ReceiveSequences({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  const uint32_t bytes = session()->bytes();
  ReceiveSequences({2});  // 13 behind: forgotten, so taken as new media
  EXPECT_GT(session()->bytes(), bytes);
  ReceiveSequences({14});  // still remembered
  EXPECT_EQ(session()->bytes(), bytes + 100);
}

TEST_F(RecvSessionTest, SequenceWrap) {
  Receive(MediaPacket(65530));
  const uint32_t before = session()->extended_highest_sequence();
  EXPECT_EQ(before, 65530u);
  // A stored FEC packet and the arrival marks of the old cycle go at the wrap.
  Receive(XorFec(65535, 65533, 0x7, {MediaPacket(65533), MediaPacket(65534), MediaPacket(65535)}));
  EXPECT_EQ(session()->stored_fec_count(), 1u);
  Receive(MediaPacket(3));
  EXPECT_EQ(session()->stored_fec_count(), 0u);
  EXPECT_FALSE(session()->HasArrived(65530));
  EXPECT_TRUE(session()->HasArrived(3));
  for (int s : {65531, 65532, 65533, 65534, 65535, 0, 1, 2})
    EXPECT_TRUE(session()->IsListed(static_cast<uint16_t>(s))) << s;
  EXPECT_EQ(session()->sequence_list_size(), 8u);
  EXPECT_EQ(session()->extended_highest_sequence(), 65536u + 3u);
  EXPECT_EQ(session()->highest_sequence(), 3);
}

TEST_F(RecvSessionTest, TimestampJumpForgetsTheOldStream) {
  Receive(MediaPacket(10, 1000));
  Receive(MediaPacket(14, 1000));
  EXPECT_EQ(session()->sequence_list_size(), 3u);
  // 20 s of 90 kHz video later: a new stream, whose packet 5 is neither late nor a gap.
  Receive(MediaPacket(5, 1000 + 20 * 90000));
  EXPECT_EQ(session()->sequence_list_size(), 0u);
  EXPECT_EQ(session()->highest_sequence(), 5);
  EXPECT_EQ(session()->extended_highest_sequence(), 65536u + 5u);
}

// FEC packets carry the SSRC of the media they protect: when one comes first (a join or a
// reconnect that lands between a media packet and its FEC packet) the session still belongs to
// its medium, so the statistics find it and a sender report names the medium's payload type.
TEST_F(RecvSessionTest, SessionStartedByAnFecPacketTakesTheFirstMediaPayloadType) {
  struct Case {
    int fec_type;
    int media_type;
  };
  for (const Case c : {Case{kXorFecPayloadType, kAudioPayloadType},
                       Case{kGroupFecPayloadType, kAudioPayloadType},
                       Case{kXorFecPayloadType, kVideoPayloadType}}) {
    SCOPED_TRACE(testing::Message() << c.fec_type << " then " << c.media_type);
    SetUp();
    const bool audio = c.media_type == kAudioPayloadType;
    Receive(c.fec_type == kXorFecPayloadType
                ? XorFec(4, 1, 0x3, {MediaPacket(1), MediaPacket(2)})
                : GroupFec(4, 1, 2, 1, {MediaPacket(1), MediaPacket(2)}));
    ASSERT_NE(session(), nullptr);
    EXPECT_EQ(session()->payload_type(), 0);
    EXPECT_EQ(trans_->FindAudioSession(), nullptr);
    EXPECT_EQ(trans_->FindVideoSession(), nullptr);

    for (uint16_t sequence = 5; sequence < 15; ++sequence)
      Receive(MediaPacket(sequence, 9000, 100, c.media_type));
    EXPECT_EQ(session()->payload_type(), c.media_type);
    EXPECT_EQ(audio ? trans_->FindAudioSession() : trans_->FindVideoSession(), session());
    // A later FEC packet changes nothing.
    Receive(XorFec(20, 16, 0x3, {MediaPacket(16), MediaPacket(17)}));
    EXPECT_EQ(session()->payload_type(), c.media_type);

    // The server counts 20 sent: 10 lost, reported for the medium.
    avformat::SenderReport report;
    report.SetSenderSsrc(kSsrc);
    report.SetPacketCount(20);
    uint8_t compound[RTPTrans::kMaxRtcpSize];
    size_t length = 0;
    report.BuildCompound(compound, &length, sizeof(compound));
    int payload_type = -1;
    EXPECT_TRUE(trans_->OnRTCP(compound, static_cast<uint32_t>(length), &payload_type));
    EXPECT_EQ(payload_type, c.media_type);
    EXPECT_EQ(audio ? trans_->GetAudioLostCount() : trans_->GetVideoLostCount(), 10u);
    EXPECT_EQ(audio ? trans_->GetVideoLostCount() : trans_->GetAudioLostCount(), 0u);
  }
}

// Without an age limit (0) or with one beyond what sequence order can tell (65535 and up) the
// duplicate set still forgets numbers half a cycle behind: after several 16-bit cycles every
// packet is new media, so the stream is counted and stays alive.
TEST_F(RecvSessionTest, WithoutAnAgeLimitALongPlayStaysAliveOverManySequenceCycles) {
  constexpr uint32_t kPackets = 200000;
  for (const uint32_t age : {0u, 65535u, 100000u}) {
    SCOPED_TRACE(age);
    SetUp();
    config_.max_packet_age = age;
    for (uint32_t i = 0; i < kPackets; ++i) {
      // 50 video packets per second of 90 kHz media time, 20 ms apart.
      Receive(MediaPacket(static_cast<uint16_t>(i), 1800 * i));
      Tick(20);
      ASSERT_TRUE(trans_->is_alive()) << "packet " << i;
    }
    ASSERT_NE(session(), nullptr);
    EXPECT_EQ(session()->packets(), kPackets);
    EXPECT_EQ(session()->bytes(), kPackets * 100);
    EXPECT_EQ(session()->extended_highest_sequence(), kPackets - 1);
    EXPECT_EQ(session()->sequence_list_size(), 0u);
    // Recent numbers are still remembered: a repeated one is a duplicate.
    Receive(MediaPacket(static_cast<uint16_t>(kPackets - 2), 1800 * (kPackets - 2)));
    EXPECT_EQ(session()->bytes(), kPackets * 100);
    EXPECT_EQ(session()->packets(), kPackets + 1);
  }
}

class RecvFecTest : public RecvSessionTest {
 protected:
  // Distinct sizes, markers, payload types and timestamps, so a wrong XOR shows.
  Packet Member(uint16_t sequence) {
    Packet packet = MediaPacket(sequence, 3000 + sequence * 7, 40 + sequence * 3);
    if (sequence % 2 == 1)
      packet[1] |= 0x80;
    return packet;
  }
};

TEST_F(RecvFecTest, XorFecRebuildsTheOneMissingMember) {
  const uint32_t mask = 0x55;  // 1, 3, 5, 7
  const Packet fec = XorFec(8, 1, mask, {Member(1), Member(3), Member(5), Member(7)});
  for (uint16_t s : {1, 3, 7})
    Receive(Member(s));
  EXPECT_TRUE(session()->IsListed(5));
  Receive(fec);
  ASSERT_EQ(recovered_.size(), 1u);
  EXPECT_EQ(recovered_[0], Member(5));
  EXPECT_EQ(session()->fec_recover(), 1u);
  EXPECT_FALSE(session()->IsListed(5));
  EXPECT_TRUE(session()->HasArrived(5));
  EXPECT_EQ(session()->stored_fec_count(), 0u);
  EXPECT_EQ(session()->packets(), 3u);  // rebuilt packets are not counted as received
}

// Members of packet size, of different lengths: whichever is lost, the rebuilt bytes are
// exactly the lost packet's, also past the end of the shorter members and for the longest.
TEST_F(RecvFecTest, RebuildsLongMembersOfDifferentLengthsWhicheverIsMissing) {
  const size_t sizes[] = {1100, 1237, 701, 1199};
  std::vector<Packet> members;
  for (uint16_t i = 0; i < 4; ++i) {
    Packet m = MediaPacket(static_cast<uint16_t>(20 + i), 9000 + i, sizes[i]);
    for (size_t k = 12; k < m.size(); ++k)
      m[k] = static_cast<uint8_t>(k * 13 + i * 71);
    members.push_back(m);
  }
  for (uint16_t lost = 0; lost < 4; ++lost) {
    SCOPED_TRACE(lost);
    SetUp();
    recovered_.clear();
    for (uint16_t i = 0; i < 4; ++i) {
      if (i != lost)
        Receive(members[i]);
    }
    Receive(XorFec(60, 20, 0xF, members));
    ASSERT_EQ(recovered_.size(), 1u);
    EXPECT_EQ(recovered_[0], members[lost]);
  }
}

TEST_F(RecvFecTest, StoredFecIsUsedWhenTheGroupLacksOnlyOne) {
  const Packet fec = XorFec(8, 1, 0x55, {Member(1), Member(3), Member(5), Member(7)});
  for (uint16_t s : {1, 3})
    Receive(Member(s));
  Receive(fec);  // 5 and 7 missing: stored
  EXPECT_TRUE(recovered_.empty());
  EXPECT_EQ(session()->stored_fec_count(), 1u);
  Receive(Member(7));
  ASSERT_EQ(recovered_.size(), 1u);
  EXPECT_EQ(recovered_[0], Member(5));
  EXPECT_EQ(session()->stored_fec_count(), 0u);
}

TEST_F(RecvFecTest, StoredFecLeavesWhenMediaReachesIt) {
  Receive(Member(1));
  Receive(XorFec(4, 2, 0x7, {Member(2), Member(3), Member(4)}));
  EXPECT_EQ(session()->stored_fec_count(), 1u);
  Receive(Member(4));
  EXPECT_EQ(session()->stored_fec_count(), 0u);
  EXPECT_TRUE(recovered_.empty());
}

TEST_F(RecvFecTest, MemberMissingFromCacheKeepsFecStored) {
  const Packet fec = XorFec(8, 1, 0x7, {Member(1), Member(2), Member(3)});
  Receive(Member(1));
  Receive(Member(3));
  trans_->cache.erase(1);
  Receive(fec);
  EXPECT_TRUE(recovered_.empty());
  EXPECT_EQ(session()->stored_fec_count(), 1u);
  EXPECT_EQ(session()->fec_recover(), 0u);
}

TEST_F(RecvFecTest, OneRecoveryCompletesTheNext) {
  // 3 can only come back once 2 is rebuilt.
  const Packet first = XorFec(9, 1, 0x3, {Member(1), Member(2)});
  const Packet second = XorFec(10, 2, 0x3, {Member(2), Member(3)});
  Receive(second);  // 2 and 3 absent: stored
  Receive(Member(1));
  Receive(first);
  ASSERT_EQ(recovered_.size(), 2u);
  EXPECT_EQ(recovered_[0], Member(2));
  EXPECT_EQ(recovered_[1], Member(3));
  EXPECT_EQ(session()->fec_recover(), 2u);
}

TEST_F(RecvFecTest, GroupFecRebuildsConsecutiveAndStepped) {
  struct Case {
    uint8_t step;
    uint16_t missing;
  };
  for (const Case c : {Case{0, 12}, Case{5, 20}}) {
    SCOPED_TRACE(c.step);
    SetUp();
    recovered_.clear();
    const uint32_t stride = c.step == 0 ? 1 : c.step;
    std::vector<Packet> members;
    // Five members: the four present ones' header bits XOR to 0, so only taking them from a
    // present member gives the lost packet's bits back.
    for (uint32_t i = 0; i < 5; ++i) {
      Packet m = Member(static_cast<uint16_t>(10 + i * stride));
      m[0] = 0x91;  // extension and one CSRC: the format carries no recovery for these
      members.push_back(m);
    }
    const Packet fec = GroupFec(40, 10, 5, c.step, members);
    for (const Packet& m : members) {
      if ((m[2] << 8 | m[3]) != c.missing)
        Receive(m);
    }
    Receive(fec);
    ASSERT_EQ(recovered_.size(), 1u);
    Packet expected = Member(c.missing);
    expected[0] = 0x91;
    EXPECT_EQ(recovered_[0], expected);
  }
}

TEST_F(RecvFecTest, CompleteGroupFecIsDropped) {
  const Packet fec = GroupFec(40, 10, 3, 0, {Member(10), Member(11), Member(12)});
  Receive(Member(9));
  Receive(fec);  // all three absent: stored
  EXPECT_EQ(session()->stored_fec_count(), 1u);
  Receive(Member(10));
  Receive(Member(11));  // this one completes the group: 12 is rebuilt, the FEC packet goes
  EXPECT_EQ(recovered_.size(), 1u);
  Receive(GroupFec(41, 10, 3, 0, {Member(10), Member(11), Member(12)}));
  // Stored because nothing was missing, then dropped by the next media packet's walk.
  Receive(Member(13));
  EXPECT_EQ(session()->stored_fec_count(), 0u);
  EXPECT_EQ(recovered_.size(), 1u);
}

TEST_F(RecvFecTest, ImplausibleRebuiltLengthIsRejected) {
  const Packet honest = XorFec(8, 1, 0x3, {Member(1), Member(2)});
  struct Case {
    const char* what;
    uint16_t length_field;  // XOR of member lengths to put in the FEC packet
  };
  const uint16_t present = static_cast<uint16_t>(Member(1).size());
  const Case cases[] = {
      {"shorter than a header", static_cast<uint16_t>(present ^ 8)},
      {"longer than the work buffer", static_cast<uint16_t>(present ^ 3000)},
      {"more payload than the FEC carries",
       static_cast<uint16_t>(present ^ (honest.size() - 25 + 12 + 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    recovered_.clear();
    Packet fec = honest;
    fec[14] = static_cast<uint8_t>(c.length_field);
    fec[15] = static_cast<uint8_t>(c.length_field >> 8);
    Receive(Member(1));
    Receive(fec);
    EXPECT_TRUE(recovered_.empty());
    EXPECT_EQ(session()->fec_recover(), 0u);
    EXPECT_EQ(session()->stored_fec_count(), 1u);  // kept: it rebuilt nothing
  }
}

TEST_F(RecvFecTest, UnusableFecPacketsAreNotStoredAndTheStoreIsBounded) {
  Receive(Member(1));
  Packet short_xor = XorFec(8, 2, 0x3, {Member(2), Member(3)});
  short_xor.resize(24);
  Receive(short_xor);
  Packet short_group = GroupFec(8, 2, 2, 0, {Member(2), Member(3)});
  short_group.resize(31);
  Receive(short_group);
  EXPECT_EQ(session()->stored_fec_count(), 0u);
  for (int i = 0; i < 200; ++i)
    Receive(XorFec(static_cast<uint16_t>(1000 + i), 500, 0x3, {Member(2), Member(3)}));
  EXPECT_EQ(session()->stored_fec_count(), RTPRecvSession::kMaxStoredFecPackets);
}

class RecvReportTest : public RecvSessionTest {
 protected:
  // The compound a server's sender report would give the session.
  void SenderReport(uint32_t packet_count, uint32_t ntp_seconds = 5, uint32_t fraction = 0) {
    avformat::RtcpReportInfo info;
    info.flags = avformat::kRtcpFlagSr;
    info.sender_ssrc = kSsrc;
    info.sender_packet_count = packet_count;
    info.ntp_seconds = ntp_seconds;
    info.ntp_fraction = fraction;
    std::lock_guard<std::mutex> lock(trans_->mutex());
    session()->OnRTCP(info, clock_.now_ms);
  }
  void ReceiveCount(int count) {
    for (int i = 0; i < count; ++i)
      Receive(MediaPacket(next_++));
  }
  uint16_t next_ = 1;
};

TEST_F(RecvReportTest, FractionLostFromSenderReports) {
  struct Step {
    uint32_t received_total;
    uint32_t sender_count;
    uint32_t lost;
    uint8_t fraction;
  };
  const Step steps[] = {{95, 100, 5, 12}, {185, 200, 15, 25}, {280, 300, 20, 19}};
  uint32_t received = 0;
  for (const Step& s : steps) {
    ReceiveCount(static_cast<int>(s.received_total - received));
    received = s.received_total;
    SenderReport(s.sender_count);
    EXPECT_EQ(session()->lost_count(), s.lost);
    EXPECT_EQ(session()->fraction_lost(), s.fraction);
  }
  ReceiveCount(20);  // 300 received
  SenderReport(300);
  EXPECT_EQ(session()->lost_count(), 0u);
  EXPECT_EQ(session()->fraction_lost(), 19);  // unchanged
}

TEST_F(RecvReportTest, ReceiverReportRembAndSdes) {
  ReceiveCount(10);
  Tick(0);  // the first round reports at once
  TakeRtcp();
  clock_.now_ms += 800;
  SenderReport(10, 7, 0x80000000u);  // NTP 7.5 s
  Tick(250);  // 1050 ms after the last report, 250 ms after the sender report
  bool saw_rr = false;
  bool saw_remb = false;
  for (const auto& info : TakeRtcp()) {
    if (info.flags & avformat::kRtcpFlagRr) {
      saw_rr = true;
      EXPECT_EQ(info.sender_ssrc, kSsrc);
      EXPECT_EQ(std::string(info.cname), GetDeploymentSetting(DeploymentSetting::kRtcpCName));
      ASSERT_EQ(info.report_blocks.size(), 1u);
      const auto& block = info.report_blocks[0];
      EXPECT_EQ(block.source_ssrc, kSsrc);
      EXPECT_EQ(block.extended_highest_sequence, 10u);
      EXPECT_EQ(block.last_sr, 7500u);
      EXPECT_EQ(block.delay_since_last_sr, 16384000u);
    }
    if (info.flags & avformat::kRtcpFlagRemb) {
      saw_remb = true;
      EXPECT_EQ(info.remb_bitrate, session()->bitrate());
    }
  }
  EXPECT_TRUE(saw_rr);
  EXPECT_TRUE(saw_remb);
  Tick(500);  // within both intervals: nothing more
  EXPECT_TRUE(TakeRtcp().empty());
}

}  // namespace
}  // namespace ostrel
