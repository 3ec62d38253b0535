// Writes the seed inputs of rtp_receive_fuzzer: streams the engine's own send transport made
// (media with XOR or group FEC), with a few packets left out so that the FEC packets have
// something to rebuild, in the fuzzer's record format (operation byte, 2-byte big-endian
// length, the bytes). Starting from these, the fuzzer begins inside the recovery code instead
// of having to find a valid FEC header, a matching mask and cached members by chance.
//
// Usage: fuzz_seed_generator OUTPUT_DIR
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_rtp_wire.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "engine/transport/sdk/transport_config.h"

namespace sorvetil::bench {
namespace {

using Packet = std::vector<uint8_t>;

// The fuzzer's operations (see rtp_receive_fuzzer.cc): the low two bits choose media, FEC or
// a timer round, bit 2 the other payload type (audio 97, group FEC 126), the upper nibble
// advances the clock by 40 ms steps.
constexpr uint8_t kOpMedia = 0;
constexpr uint8_t kOpFec = 1;
constexpr uint8_t kOpTimer = 3;
constexpr uint8_t kOpAlternate = 4;
constexpr uint8_t kOpAdvance40Ms = 0x10;

class CapturingSendTrans : public ostrel::RTPSendTrans {
 public:
  using ostrel::RTPSendTrans::RTPSendTrans;
  int SendRTP(uint32_t, const uint8_t* packet, uint32_t length) override {
    sent.emplace_back(packet, packet + length);
    return static_cast<int>(length);
  }
  std::vector<Packet> sent;
};

struct SeedStream {
  const char* name;
  bool audio;
  uint32_t fec_rtp_count;
  uint32_t fec_interleave;  // 0: group FEC
  uint16_t first_sequence;
  uint32_t packets;
  std::set<uint32_t> dropped;  // media packet indexes left out
  bool fec_first;              // each FEC packet goes before the media it follows
};

Packet MediaPacket(bool audio, uint16_t sequence, uint32_t index) {
  Packet packet(audio ? 60 : 180 + (index % 7) * 13);  // varied lengths exercise the padding
  const uint32_t timestamp = audio ? 960 * index : 3000 * (index / 5);
  // The fuzzer writes its own SSRC over the header's.
  WriteRtpHeader(packet.data(), audio || index % 5 == 4, audio ? 97 : 96, sequence, timestamp,
                 0x11000000);
  packet[12] = audio ? 0x21 : 0x41;
  for (size_t i = 13; i < packet.size(); ++i)
    packet[i] = static_cast<uint8_t>(i * 7 + index);
  return packet;
}

void AppendRecord(uint8_t op, const Packet& bytes, Packet* out) {
  out->push_back(op);
  out->push_back(static_cast<uint8_t>(bytes.size() >> 8));
  out->push_back(static_cast<uint8_t>(bytes.size()));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

Packet BuildSeed(const SeedStream& seed) {
  ostrel::rtp_testing::FakeClock clock(100000);
  rtcUploadConfig config;
  ostrel::InitTransportConfig(&config);
  ostrel::StoreConfigField(config.fec_rtp_count, seed.fec_rtp_count);
  ostrel::StoreConfigField(config.fec_interleave_package_val, seed.fec_interleave);
  ostrel::StreamId stream_id;
  CapturingSendTrans trans(&config, stream_id, &clock);
  auto cache = std::make_shared<media_manager::RTPMediaCache>(stream_id);
  cache->SetSDP(kBenchSdp);
  trans.SetPacketCache(cache);

  Packet out;
  const uint8_t alternate = seed.audio ? kOpAlternate : 0;
  for (uint32_t i = 0; i < seed.packets; ++i) {
    const Packet media =
        MediaPacket(seed.audio, static_cast<uint16_t>(seed.first_sequence + i), i);
    int error = 0;
    cache->InsertRTP(media.data(), static_cast<uint32_t>(media.size()), &error);
    trans.sent.clear();
    trans.OnRTP(media.data(), static_cast<uint32_t>(media.size()));
    std::vector<Packet> records;
    for (const Packet& fec : trans.sent) {
      const bool group = (fec[1] & 0x7F) == ostrel::kGroupFecPayloadType;
      Packet record;
      AppendRecord(static_cast<uint8_t>(kOpFec | (group ? kOpAlternate : 0)), fec, &record);
      records.push_back(record);
    }
    Packet media_record;
    if (seed.dropped.count(i) == 0)
      AppendRecord(static_cast<uint8_t>(kOpMedia | alternate), media, &media_record);
    if (seed.fec_first) {
      for (const Packet& record : records)
        out.insert(out.end(), record.begin(), record.end());
      out.insert(out.end(), media_record.begin(), media_record.end());
    } else {
      out.insert(out.end(), media_record.begin(), media_record.end());
      for (const Packet& record : records)
        out.insert(out.end(), record.begin(), record.end());
    }
    // A loop round now and then, 40 ms later: NACK scans, reports.
    if (i % 8 == 7)
      AppendRecord(kOpTimer | kOpAdvance40Ms, {}, &out);
  }
  return out;
}

}  // namespace
}  // namespace sorvetil::bench

int main(int argc, char** argv) {
  using sorvetil::bench::SeedStream;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const SeedStream seeds[] = {
      // Group FEC (9 consecutive, 9 interleaved by 5): single losses rebuilt, one rebuilt
      // packet completing an interleaved group.
      {"video_group_fec", false, 4, 0, 1, 60, {3, 14, 22, 40, 41}, false},
      // The defaults for audio: XOR FEC over 4 packets, interleave 2.
      {"audio_xor_fec", true, 0, 2, 1, 48, {2, 9, 12, 30}, false},
      // XOR FEC over 4 consecutive video packets; FEC ahead of the media, so it is stored.
      {"video_xor_fec_stored", false, 4, 1, 1, 40, {5, 6, 17, 33}, true},
      // Group FEC across the sequence-number wrap (history reset, groups spanning 65535 -> 0).
      {"video_group_fec_wrap", false, 4, 0, 65500, 70, {20, 34, 37, 50}, false},
  };
  for (const SeedStream& seed : seeds) {
    const std::vector<uint8_t> bytes = sorvetil::bench::BuildSeed(seed);
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(file);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}
