// Drives a play transport with arbitrary input cut into records, so that every sequence number,
// FEC header field, length and RTCP count a media server or a corrupted path can produce is
// tried against the loss tracking, the NACK scan and the FEC rebuilds. A record is one
// operation byte, a 2-byte big-endian length and that many bytes:
//   op & 3 == 0  media RTP (payload type 96 or 97 by bit 2)
//   op & 3 == 1  FEC RTP (payload type 127 or 126 by bit 2)
//   op & 3 == 2  an RTCP compound
//   op & 3 == 3  a timer round
// Bit 3 picks one of two SSRCs; the upper nibble advances the clock (x 40 ms) before the record,
// so the timers (NACK scan, receiver report, REMB, liveness) fire as the input goes on. Media
// packets enter a packet cache first, as the play session does, so rebuilds find members.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "engine/transport/sdk/transport_config.h"

namespace {

constexpr uint32_t kSsrcs[2] = {0x11223344, 0x55667788};
// Keeps a run with huge inputs from holding a copy of every packet it was given.
constexpr size_t kMaxCachedPackets = 4096;

class FuzzRecvTrans : public ostrel::RTPRecvTrans {
 public:
  using ostrel::RTPRecvTrans::RTPRecvTrans;

  media_manager::RTPBlock GetCachedRTP(uint32_t ssrc, uint16_t sequence,
                                       uint16_t* length) override {
    auto found = cache.find(Key(ssrc, sequence));
    if (found == cache.end()) {
      *length = 0;
      return media_manager::RTPBlock();
    }
    *length = static_cast<uint16_t>(found->second.size());
    return media_manager::RTPBlock(found->second.data(),
                                   static_cast<uint32_t>(found->second.size()));
  }

  static uint64_t Key(uint32_t ssrc, uint16_t sequence) {
    return static_cast<uint64_t>(ssrc) << 16 | sequence;
  }

  std::map<uint64_t, std::vector<uint8_t>> cache;
};

void OnRecovered(const uint8_t* packet, uint32_t length, void* user_data) {
  // Touch every byte so that the sanitizer sees a rebuilt packet that is longer than its
  // storage.
  auto* sum = static_cast<uint32_t*>(user_data);
  for (uint32_t i = 0; i < length; ++i)
    *sum += packet[i];
}

void SetSsrc(uint32_t ssrc, uint8_t* at) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    // The trace lines are still formatted (their arguments are checked too), just not printed.
    ostrel::SetIsTologConsole(false);
    return true;
  }();
  (void)quiet;

  ostrel::rtp_testing::FakeClock clock(1000000);
  rtcTransportConfig config;
  ostrel::InitTransportConfig(&config);
  ostrel::StreamId stream_id;
  FuzzRecvTrans trans(&config, stream_id, &clock);
  auto channel = std::make_shared<ostrel::rtp_testing::RecordingChannel>();
  trans.SetChannel(channel);
  uint32_t checksum = 0;
  trans.SetRecoveredPacketCallback(&OnRecovered, &checksum);

  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t op = data[at];
    size_t length = static_cast<size_t>(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    if (length > size - at)
      length = size - at;
    // A copy of exactly the record's bytes, so an overread past the record is caught too.
    std::vector<uint8_t> record(data + at, data + at + length);
    at += length;

    clock.now_ms += (op >> 4) * 40;
    const uint32_t ssrc = kSsrcs[(op >> 3) & 1];
    const bool alternate = (op & 4) != 0;
    switch (op & 3) {
      case 0:
      case 1: {
        if (record.size() < ostrel::RTPTrans::kRtpHeaderSize)
          break;
        int payload_type;
        if ((op & 3) == 0)
          payload_type = alternate ? ostrel::kAudioPayloadType : ostrel::kVideoPayloadType;
        else
          payload_type = alternate ? ostrel::kGroupFecPayloadType : ostrel::kXorFecPayloadType;
        record[1] = static_cast<uint8_t>((record[1] & 0x80) | payload_type);
        SetSsrc(ssrc, record.data() + 8);
        if ((op & 3) == 0) {
          const uint16_t sequence = static_cast<uint16_t>(record[2] << 8 | record[3]);
          if (trans.cache.size() < kMaxCachedPackets || (record.size() & 1))
            trans.cache[FuzzRecvTrans::Key(ssrc, sequence)] = record;
        }
        trans.OnRTP(record.data(), static_cast<uint32_t>(record.size()));
        break;
      }
      case 2: {
        // The sender SSRC of the first report names a session, most of the time.
        if (record.size() >= 8 && !alternate)
          SetSsrc(ssrc, record.data() + 4);
        int payload_type = 0;
        trans.OnRTCP(record.data(), static_cast<uint32_t>(record.size()), &payload_type);
        break;
      }
      default:
        trans.OnTimer();
        break;
    }
    channel->sent.clear();
  }
  trans.OnTimer();
  trans.Close();
  return 0;
}
