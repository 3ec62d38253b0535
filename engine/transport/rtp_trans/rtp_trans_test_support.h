// Test-only pieces for the transport tests: a clock the test sets, a channel that records what
// it is given, and a minimal session and transport that exercise the common base.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_TRANS_TEST_SUPPORT_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_TRANS_TEST_SUPPORT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/avformat/clock.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/network/network_exceptions.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/rtp_trans/rtp_trans.h"
#include "engine/transport/sdk/transport_config.h"

namespace ostrel {
namespace rtp_testing {

class FakeClock : public avformat::Clock {
 public:
  explicit FakeClock(int64_t start_ms = 0) : now_ms(start_ms) {}

  int64_t NowMs() override { return now_ms; }
  int64_t NowUs() override { return now_ms * 1000; }
  int64_t WallTimeMs() override { return now_ms; }
  void NowNtp(uint32_t* seconds, uint32_t* fraction) override {
    *seconds = static_cast<uint32_t>(now_ms / 1000);
    *fraction = 0;
  }
  int64_t NowNtpMs() override { return now_ms; }

  int64_t now_ms = 0;
};

// Keeps a copy of every control packet sent; can be told to throw the way a socket failure
// does.
class RecordingChannel : public network::BaseNetworkChannel {
 public:
  int Flush() override { return 0; }
  int Connect(int, network::AddressList) override { return 0; }
  int Open(const std::string&, uint16_t, bool) override { return 0; }
  int Send(const void* data, int length) override {
    if (!throw_text.empty())
      throw network::SocketReadWriteException(7, "127.0.0.1", 9000, 17, throw_text);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    sent.emplace_back(bytes, bytes + length);
    return length;
  }
  int Receive(void*, int) override { return 0; }
  int Close() override {
    ++close_calls;
    return 0;
  }
  int CheckConnected() override { return 0; }

  std::vector<std::vector<uint8_t>> sent;
  std::string throw_text;  // non-empty: Send throws with this error text
  int close_calls = 0;
};

// A session that counts what the base hands it. Media packets count their bytes and refresh
// the activity time; an XOR FEC packet (payload type 127) carries a whole "recovered" packet
// after its 12-byte header, which the session passes to the transport as a recovery would.
class TestSession : public RTPSession {
 public:
  using RTPSession::RTPSession;

  void OnTimer(int64_t now_ms) override {
    ++timer_calls;
    SampleBitrate(now_ms);
  }
  void ProcessFec(const uint8_t* packet, uint32_t length, int64_t) override {
    ++fec_calls;
    if ((packet[1] & 0x7F) != kXorFecPayloadType || length <= 12)
      return;
    const uint32_t recovered = length - 12;
    for (uint32_t i = 0; i < recovered && i < kWorkBufferSize; ++i)
      packet_work_buffer_[i] = packet[12 + i];
    transport()->OnRecoveredRTP(ssrc(), packet_work_buffer_, recovered);
  }
  void ProcessMedia(const uint8_t* packet, uint32_t length, int64_t now_ms) override {
    ++media_calls;
    ++packets_;
    bytes_ += length;
    highest_sequence_ = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    last_activity_ms_ = now_ms;
  }

  void set_rtt_ms(uint32_t rtt) { _rtt_ms = rtt; }
  void set_fraction_lost(uint8_t value) { fraction_lost_ = value; }
  void set_lost_count(uint32_t value) { lost_count_ = value; }
  void set_highest_sequence(uint16_t value) { highest_sequence_ = value; }
  void AddSequence(uint16_t sequence) { sequence_list_[sequence] = {0, 1}; }
  uint8_t* work_buffer() { return packet_work_buffer_; }

  int timer_calls = 0;
  int fec_calls = 0;
  int media_calls = 0;
};

class TestTrans : public RTPTrans {
 public:
  TestTrans(int mode, rtcTransportConfig* config, const StreamId& stream_id,
            avformat::Clock* clock)
      : RTPTrans(mode, config, stream_id, clock) {}

  std::unique_ptr<RTPSession> CreateSession(rtcTransportConfig* config, uint32_t ssrc,
                                            int payload_type) override {
    return std::make_unique<TestSession>(this, config, ssrc, payload_type);
  }

  TestSession* session(uint32_t ssrc) { return static_cast<TestSession*>(FindSession(ssrc)); }
};

// An RTP packet of `size` bytes (at least 12) with a recognisable payload.
inline std::vector<uint8_t> MakeRtp(uint32_t ssrc, int payload_type, uint16_t sequence,
                                    size_t size = 100) {
  std::vector<uint8_t> packet(size);
  packet[0] = 0x80;
  packet[1] = static_cast<uint8_t>(payload_type);
  packet[2] = static_cast<uint8_t>(sequence >> 8);
  packet[3] = static_cast<uint8_t>(sequence);
  packet[8] = static_cast<uint8_t>(ssrc >> 24);
  packet[9] = static_cast<uint8_t>(ssrc >> 16);
  packet[10] = static_cast<uint8_t>(ssrc >> 8);
  packet[11] = static_cast<uint8_t>(ssrc);
  for (size_t i = 12; i < size; ++i)
    packet[i] = static_cast<uint8_t>(i * 7 + sequence);
  return packet;
}

}  // namespace rtp_testing
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_TRANS_TEST_SUPPORT_H_
