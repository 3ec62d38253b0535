// Test-only pieces for the send side: a publish transport whose network and packet cache are
// plain containers, and a fixture that drives it with a test clock.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_TEST_SUPPORT_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_TEST_SUPPORT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/rtp_trans/rtp_sender_session.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "engine/transport/sdk/transport_config.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace rtp_testing {

// Records what the sessions send and serves the packet cache from a map.
class FakeSendTrans : public RTPSendTrans {
 public:
  using RTPSendTrans::RTPSendTrans;
  using RTPSendTrans::WatchNetwork;

  // Copies the bytes, so a recorded packet stays intact whatever the caller does with its buffer
  // afterwards. Returning the full length reports a complete send.
  int SendRTP(uint32_t, const uint8_t* packet, uint32_t length) override {
    rtp.emplace_back(packet, packet + length);
    return static_cast<int>(length);
  }
  // The buffer is allocated at the largest RTCP size and cut to what BuildCompound wrote, so tests
  // can compare whole compounds byte for byte.
  int SendRTCP(uint32_t, avformat::RtcpPacket* packet) override {
    std::vector<uint8_t> bytes(kMaxRtcpSize);
    size_t length = 0;
    packet->BuildCompound(bytes.data(), &length, bytes.size());
    bytes.resize(length);
    rtcp.push_back(bytes);
    return static_cast<int>(length);
  }
  media_manager::RTPBlock GetCachedRTP(uint32_t, uint16_t sequence, uint16_t* length) override {
    auto found = cache.find(sequence);
    // A miss gives an empty block and length 0; this is how a test makes a FEC member or a NACKed
    // packet unavailable.
    if (found == cache.end()) {
      *length = 0;
      return media_manager::RTPBlock();
    }
    media_manager::RTPBlock block(found->second.data(),
                                  static_cast<uint32_t>(found->second.size()));
    *length = block.length();
    return block;
  }

  // The cast holds because RTPSendTrans::CreateSession makes only send sessions; a null from
  // FindSession stays null.
  RTPSendSession* send_session(uint32_t ssrc) {
    return static_cast<RTPSendSession*>(FindSession(ssrc));
  }

  std::vector<std::vector<uint8_t>> rtp;
  std::vector<std::vector<uint8_t>> rtcp;
  std::map<uint16_t, std::vector<uint8_t>> cache;  // one SSRC per test
};

class SendTransTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kAudioSsrc = 0xA0D10;
  static constexpr uint32_t kVideoSsrc = 0x71DE0;

  // The clock starts well above 0 because RTPSendTrans uses time 0 for "not yet", and so that
  // tests can subtract a round-trip time from now without wrapping.
  SendTransTest() : clock_(100000) {
    InitTransportConfig(&config_);
    // About eleven days, so that moving the clock forward does not let the stream die for want of
    // reports.
    StoreConfigField(config_.session_alive_ms, 1000000000u);
    trans_ = std::make_unique<FakeSendTrans>(&config_, StreamId(), &clock_);
  }

  // Takes effect on the next packet, also for sessions that already exist. Count 4 with interleave
  // 0 selects group FEC.
  void Configure(uint32_t count, uint32_t interleave) {
    StoreConfigField(config_.fec_rtp_count, count);
    StoreConfigField(config_.fec_interleave_package_val, interleave);
  }

  static std::vector<uint8_t> Packet(uint32_t ssrc, int payload_type, uint16_t sequence,
                                     size_t size) {
    std::vector<uint8_t> packet = MakeRtp(ssrc, payload_type, sequence, size);
    // Each sequence gets its own timestamp, for example 7 + 960 * 2 = 1927 for sequence 2, so
    // tests can tell which member a FEC timestamp came from. The packet needs at least the 12
    // header bytes.
    const uint32_t timestamp = 7 + 960u * sequence;
    for (int i = 0; i < 4; ++i)
      packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    return packet;
  }
  static std::vector<uint8_t> Audio(uint16_t sequence, size_t size) {
    return Packet(kAudioSsrc, kAudioPayloadType, sequence, size);
  }
  static std::vector<uint8_t> Video(uint16_t sequence, size_t size) {
    return Packet(kVideoSsrc, kVideoPayloadType, sequence, size);
  }

  // What the publish session does: cache the packet, then hand it to the transport.
  void Publish(const std::vector<uint8_t>& packet) {
    // Caching must come first: a packet that closes a FEC group is itself a member and is looked
    // up in the cache during OnRTP.
    trans_->cache[static_cast<uint16_t>(packet[2] << 8 | packet[3])] = packet;
    trans_->OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
  }

  FakeClock clock_;
  rtcUploadConfig config_;
  // Declared after the clock and the configuration it points to, so it is destroyed before them.
  std::unique_ptr<FakeSendTrans> trans_;
};

}  // namespace rtp_testing
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_SENDER_TEST_SUPPORT_H_
