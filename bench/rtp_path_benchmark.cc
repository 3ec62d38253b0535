// CPU cost per packet of the engine's RTP paths: the publish side (packet cache insert, wrapping
// into a control packet, FEC), the play side (tracking, NACK list, FEC recovery) and the jitter
// buffer. Every case runs a batch of packets through a freshly built transport, so the Google
// Benchmark figures and the callgrind mode (--workload=NAME --packets=N) measure the same work.
// Time is injected through a fake clock; loss is drawn from an explicitly seeded std::mt19937 so
// every run sees the same packets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/bench_rtp_wire.h"
#include "engine/sessions/download/jetter_buffer.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/rtp_trans/rtp_receiver_session.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/rtp_trans/rtp_trans_test_support.h"
#include "engine/transport/sdk/transport_config.h"

namespace ostrel {
namespace bench {
namespace {

using Packet = std::vector<uint8_t>;

constexpr uint32_t kAudioSsrc = 0xA0D10;
constexpr uint32_t kVideoSsrc = 0x71DE0;
constexpr size_t kAudioPacketSize = 200;
constexpr size_t kVideoPacketSize = 1100;
// Video packets per frame at 30 frames/s, about 2.6 Mbit/s.
constexpr uint32_t kVideoPacketsPerFrame = 10;
constexpr int64_t kStartMs = 100000;
constexpr uint32_t kLossSeed = 20261215;

enum Medium : int { kAudio = 0, kVideo = 1 };

StreamId BenchStreamId() { return sorvetil::bench::StreamIdCountingFrom(0x30); }

// Counts what the transport puts on the wire instead of keeping it.
class CountingChannel : public network::BaseNetworkChannel {
 public:
  int Flush() override { return 0; }
  int Connect(int, network::AddressList) override { return 0; }
  int Open(const std::string&, uint16_t, bool) override { return 0; }
  int Send(const void* data, int length) override {
    ++sends;
    bytes += static_cast<uint64_t>(length);
    benchmark::DoNotOptimize(data);
    return length;
  }
  int Receive(void*, int) override { return 0; }
  int Close() override { return 0; }
  int CheckConnected() override { return 0; }

  uint64_t sends = 0;
  uint64_t bytes = 0;
};

// The media packet of `index` in a stream of `medium`: sequence numbers count up from 1,
// timestamps advance per audio packet (20 ms at 48 kHz) or per video frame (90 kHz), video
// payloads are non-IDR slices so no key-frame copies are sent.
void FillMediaPacket(Medium medium, uint32_t index, Packet* packet) {
  const bool video = medium == kVideo;
  packet->resize(video ? kVideoPacketSize : kAudioPacketSize);
  uint8_t* p = packet->data();
  const uint16_t sequence = static_cast<uint16_t>(index + 1);
  const uint32_t timestamp =
      video ? 3000u * (index / kVideoPacketsPerFrame) : 960u * index;
  const uint32_t ssrc = video ? kVideoSsrc : kAudioSsrc;
  const bool marker = !video || index % kVideoPacketsPerFrame == kVideoPacketsPerFrame - 1;
  sorvetil::bench::WriteRtpHeader(p, marker, video ? kVideoPayloadType : kAudioPayloadType,
                                  sequence, timestamp, ssrc);
  p[12] = video ? 0x41 : 0x21;
  for (size_t i = 13; i < packet->size(); ++i)
    p[i] = static_cast<uint8_t>(i * 31 + index);
}

// The FEC a video stream is sent with: the group FEC (about 29 % extra) or the XOR FEC over 4
// consecutive packets (25 % extra, the same share as rtpulpfecenc percentage=25).
enum class VideoFec { kGroup, kXor };

void ConfigureFec(Medium medium, rtcTransportConfig* config, VideoFec video_fec = VideoFec::kGroup) {
  InitTransportConfig(config);
  StoreConfigField(config->session_alive_ms, 1000000000u);
  // Audio keeps the defaults (XOR FEC over 4 packets, interleave 2). Video has FEC only when
  // a packet count is set; interleave 0 selects the group FEC with its default shape.
  if (medium == kVideo) {
    StoreConfigField(config->fec_rtp_count, 4u);
    StoreConfigField(config->fec_interleave_package_val, video_fec == VideoFec::kGroup ? 0u : 1u);
  }
}

std::shared_ptr<media_manager::RTPMediaCache> MakeMediaCache() {
  auto cache = std::make_shared<media_manager::RTPMediaCache>(BenchStreamId());
  cache->SetSDP(sorvetil::bench::kBenchSdp);
  return cache;
}

// ---- Send path ----

// What the publish session does per packet: cache it, send it wrapped, let the transport add
// the FEC it owes.
class SendHarness {
 public:
  explicit SendHarness(Medium medium, VideoFec video_fec = VideoFec::kGroup)
      : medium_(medium), clock_(kStartMs) {
    ConfigureFec(medium, &config_, video_fec);
    trans_ = std::make_unique<RTPSendTrans>(&config_, BenchStreamId(), &clock_);
    channel_ = std::make_shared<CountingChannel>();
    trans_->SetChannel(channel_);
    cache_ = MakeMediaCache();
    trans_->SetPacketCache(cache_);
  }

  void SendOne(const Packet& packet) {
    const uint32_t ssrc = medium_ == kVideo ? kVideoSsrc : kAudioSsrc;
    const uint32_t length = static_cast<uint32_t>(packet.size());
    int error = 0;
    cache_->InsertRTP(packet.data(), length, &error);
    trans_->SendRTP(ssrc, packet.data(), length);
    trans_->OnRTP(packet.data(), length);
    clock_.now_ms += medium_ == kVideo ? 3 : 20;
  }

  const CountingChannel& channel() const { return *channel_; }

 private:
  const Medium medium_;
  rtp_testing::FakeClock clock_;
  rtcUploadConfig config_;
  std::unique_ptr<RTPSendTrans> trans_;
  std::shared_ptr<CountingChannel> channel_;
  std::shared_ptr<media_manager::RTPMediaCache> cache_;
};

// Keeps the RTP the sessions send (media and FEC) to make the receive side's input.
class CapturingSendTrans : public RTPSendTrans {
 public:
  using RTPSendTrans::RTPSendTrans;
  int SendRTP(uint32_t, const uint8_t* packet, uint32_t length) override {
    sent.emplace_back(packet, packet + length);
    return static_cast<int>(length);
  }
  std::vector<Packet> sent;
};

// `loss_percent` of `sent` dropped by the benchmark's seeded draw, one draw per packet in
// order, so every capture made from the same number of packets loses the same positions.
std::vector<Packet> DropSeeded(std::vector<Packet> sent, uint32_t loss_percent) {
  std::mt19937 random(kLossSeed);
  std::uniform_int_distribution<uint32_t> percent(0, 99);
  std::vector<Packet> wire;
  wire.reserve(sent.size());
  for (Packet& packet : sent) {
    if (percent(random) >= loss_percent)
      wire.push_back(std::move(packet));
  }
  return wire;
}

// RTP packets framed by a 2-byte big-endian length each (RFC 4571, GStreamer's rtpstreampay).
bool ReadFramedRtp(const std::string& path, std::vector<Packet>* packets) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    return false;
  uint8_t prefix[2];
  bool whole = true;
  while (std::fread(prefix, 1, 2, file) == 2) {
    Packet packet(static_cast<size_t>(prefix[0] << 8 | prefix[1]));
    if (std::fread(packet.data(), 1, packet.size(), file) != packet.size()) {
      whole = false;
      break;
    }
    packets->push_back(std::move(packet));
  }
  std::fclose(file);
  return whole && !packets->empty();
}

// The packets a publisher of `medium` puts on the wire for `count` media packets, in order,
// FEC packets among them, with `loss_percent` of them dropped by a seeded draw.
std::vector<Packet> MakeWireStream(Medium medium, uint32_t count, uint32_t loss_percent) {
  rtp_testing::FakeClock clock(kStartMs);
  rtcUploadConfig config;
  ConfigureFec(medium, &config);
  CapturingSendTrans trans(&config, BenchStreamId(), &clock);
  auto cache = MakeMediaCache();
  trans.SetPacketCache(cache);
  const uint32_t ssrc = medium == kVideo ? kVideoSsrc : kAudioSsrc;
  Packet packet;
  for (uint32_t i = 0; i < count; ++i) {
    FillMediaPacket(medium, i, &packet);
    int error = 0;
    cache->InsertRTP(packet.data(), static_cast<uint32_t>(packet.size()), &error);
    trans.SendRTP(ssrc, packet.data(), static_cast<uint32_t>(packet.size()));
    trans.OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
  }
  return DropSeeded(std::move(trans.sent), loss_percent);
}

// ---- Receive path ----

// What the play session does per packet: media enters the packet cache, then every packet the
// transport; recovered packets enter the cache too. The transport's timer runs every 10 ms of
// media time, which is where the NACK list is scanned and sent.
class RecvHarness {
 public:
  explicit RecvHarness(Medium medium) : medium_(medium), clock_(kStartMs) {
    ConfigureFec(medium, &config_);
    trans_ = std::make_unique<RTPRecvTrans>(&config_, BenchStreamId(), &clock_);
    channel_ = std::make_shared<CountingChannel>();
    trans_->SetChannel(channel_);
    cache_ = MakeMediaCache();
    trans_->SetPacketCache(cache_);
    trans_->SetRecoveredPacketCallback(&RecvHarness::OnRecovered, this);
  }

  void ReceiveOne(const Packet& packet) {
    const uint32_t length = static_cast<uint32_t>(packet.size());
    if (!sorvetil::bench::IsFecPacket(packet.data())) {
      int error = 0;
      cache_->InsertRTP(packet.data(), length, &error);
    }
    trans_->OnRTP(packet.data(), length);
    clock_.now_ms += medium_ == kVideo ? 2 : 20;
    if (clock_.now_ms - last_timer_ms_ >= 10) {
      last_timer_ms_ = clock_.now_ms;
      trans_->OnTimer();
    }
  }

  uint64_t recovered() const { return recovered_; }
  const CountingChannel& channel() const { return *channel_; }

 private:
  static void OnRecovered(const uint8_t* packet, uint32_t length, void* user_data) {
    auto* self = static_cast<RecvHarness*>(user_data);
    ++self->recovered_;
    int error = 0;
    self->cache_->InsertRTP(packet, length, &error);
  }

  const Medium medium_;
  rtp_testing::FakeClock clock_;
  rtcPlayerConfig player_config_{};
  rtcTransportConfig& config_ = player_config_.transport;
  std::unique_ptr<RTPRecvTrans> trans_;
  std::shared_ptr<CountingChannel> channel_;
  std::shared_ptr<media_manager::RTPMediaCache> cache_;
  int64_t last_timer_ms_ = kStartMs;
  uint64_t recovered_ = 0;
};

// ---- Workloads ----

// The media packets of `medium` with neither FEC nor loss: what the send path is given. Built
// before the timed part so that making them is not counted.
std::vector<Packet> MediaStream(Medium medium, uint32_t count) {
  std::vector<Packet> media(count);
  for (uint32_t i = 0; i < count; ++i)
    FillMediaPacket(medium, i, &media[i]);
  return media;
}

// Batches are small enough to stay inside one sequence-number cycle and long enough for the
// NACK list and the stored FEC queue to reach their steady size.
constexpr uint32_t kBatchPackets = 20000;

struct WorkloadResult {
  uint64_t packets = 0;
  uint64_t recovered = 0;
  uint64_t wire_sends = 0;
};

// The timed part of every workload is one of these functions, so callgrind can be told to
// count inside them only (--toggle-collect=*RunPackets*).
__attribute__((noinline)) void RunPacketsSend(SendHarness* harness,
                                              const std::vector<Packet>& media) {
  for (const Packet& packet : media)
    harness->SendOne(packet);
}

__attribute__((noinline)) void RunPacketsReceive(RecvHarness* harness,
                                                 const std::vector<Packet>& wire) {
  for (const Packet& packet : wire)
    harness->ReceiveOne(packet);
}

__attribute__((noinline)) void RunPacketsJitter(JitterBuffer* buffer,
                                                const std::vector<Packet>& wire,
                                                uint64_t* released) {
  for (const Packet& packet : wire) {
    buffer->SetRTPPacket(
        media_manager::RTPBlock(packet.data(), static_cast<uint32_t>(packet.size())));
    while (std::optional<media_manager::RTPBlock> out = buffer->GetRTPPacket()) {
      benchmark::DoNotOptimize(out->data());
      ++*released;
    }
  }
}

// Media packets only: the jitter buffer sits behind FEC recovery.
std::vector<Packet> MediaOnly(std::vector<Packet> wire) {
  std::vector<Packet> media;
  for (Packet& packet : wire) {
    if (!sorvetil::bench::IsFecPacket(packet.data()))
      media.push_back(std::move(packet));
  }
  return media;
}

void SetPerPacketCounters(benchmark::State& state, uint64_t packets, uint64_t extra,
                          const char* extra_name) {
  state.SetItemsProcessed(static_cast<int64_t>(packets));
  if (extra_name != nullptr) {
    state.counters[extra_name] = benchmark::Counter(
        packets == 0 ? 0.0 : static_cast<double>(extra) / static_cast<double>(packets));
  }
}

void BM_SendPath(benchmark::State& state) {
  const Medium medium = static_cast<Medium>(state.range(0));
  const std::vector<Packet> media = MediaStream(medium, kBatchPackets);
  uint64_t packets = 0;
  uint64_t sends = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto harness = std::make_unique<SendHarness>(medium);
    state.ResumeTiming();
    RunPacketsSend(harness.get(), media);
    state.PauseTiming();
    packets += kBatchPackets;
    sends += harness->channel().sends;
    harness.reset();
    state.ResumeTiming();
  }
  SetPerPacketCounters(state, packets, sends, "wire_per_packet");
}
BENCHMARK(BM_SendPath)->ArgName("video")->Arg(kAudio)->Arg(kVideo)->Unit(benchmark::kMicrosecond);

void BM_ReceivePath(benchmark::State& state) {
  const Medium medium = static_cast<Medium>(state.range(0));
  const std::vector<Packet> wire =
      MakeWireStream(medium, kBatchPackets, static_cast<uint32_t>(state.range(1)));
  uint64_t packets = 0;
  uint64_t recovered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto harness = std::make_unique<RecvHarness>(medium);
    state.ResumeTiming();
    RunPacketsReceive(harness.get(), wire);
    state.PauseTiming();
    packets += wire.size();
    recovered += harness->recovered();
    harness.reset();
    state.ResumeTiming();
  }
  SetPerPacketCounters(state, packets, recovered, "recovered_per_packet");
}
BENCHMARK(BM_ReceivePath)
    ->ArgNames({"video", "loss_pct"})
    ->Args({kAudio, 0})
    ->Args({kAudio, 5})
    ->Args({kVideo, 0})
    ->Args({kVideo, 5})
    ->Unit(benchmark::kMicrosecond);

void BM_JitterBuffer(benchmark::State& state) {
  const std::vector<Packet> wire =
      MediaOnly(MakeWireStream(kVideo, kBatchPackets, static_cast<uint32_t>(state.range(0))));
  uint64_t packets = 0;
  uint64_t released = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer = std::make_unique<JitterBuffer>();
    buffer->SetTimeBase(RTPTrans::kVideoClockRate);
    buffer->SetBufferDuration(200);
    state.ResumeTiming();
    RunPacketsJitter(buffer.get(), wire, &released);
    state.PauseTiming();
    packets += wire.size();
    buffer.reset();
    state.ResumeTiming();
  }
  SetPerPacketCounters(state, packets, released, "released_per_packet");
}
BENCHMARK(BM_JitterBuffer)->ArgName("loss_pct")->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

// ---- Fixed workloads for instruction counting ----

void PutLe32(std::FILE* file, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::fwrite(bytes, 1, sizeof(bytes), file);
}

// Writes `wire` as an Ethernet/IPv4/UDP capture (one packet every 2 ms, 10.0.0.1:5004 to
// 10.0.0.2:5004) so outside tools can process exactly the packets the engine did.
bool WritePcap(const std::string& path, const std::vector<Packet>& wire) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  PutLe32(file, 0xA1B2C3D4);
  PutLe32(file, 0x00040002);  // version 2.4
  PutLe32(file, 0);
  PutLe32(file, 0);
  PutLe32(file, 65535);
  PutLe32(file, 1);  // Ethernet
  uint64_t time_us = 0;
  for (const Packet& packet : wire) {
    const uint32_t udp_length = static_cast<uint32_t>(packet.size()) + 8;
    const uint32_t ip_length = udp_length + 20;
    const uint32_t frame_length = ip_length + 14;
    PutLe32(file, static_cast<uint32_t>(time_us / 1000000));
    PutLe32(file, static_cast<uint32_t>(time_us % 1000000));
    PutLe32(file, frame_length);
    PutLe32(file, frame_length);
    uint8_t headers[42] = {};
    headers[12] = 0x08;  // IPv4
    uint8_t* ip = headers + 14;
    ip[0] = 0x45;
    ip[2] = static_cast<uint8_t>(ip_length >> 8);
    ip[3] = static_cast<uint8_t>(ip_length);
    ip[8] = 64;
    ip[9] = 17;  // UDP
    const uint8_t addresses[8] = {10, 0, 0, 1, 10, 0, 0, 2};
    std::memcpy(ip + 12, addresses, sizeof(addresses));
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
      sum += static_cast<uint32_t>(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16)
      sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<uint8_t>(~sum >> 8);
    ip[11] = static_cast<uint8_t>(~sum);
    uint8_t* udp = ip + 20;
    udp[0] = 0x13;  // port 5004
    udp[1] = 0x8C;
    udp[2] = 0x13;
    udp[3] = 0x8C;
    udp[4] = static_cast<uint8_t>(udp_length >> 8);
    udp[5] = static_cast<uint8_t>(udp_length);
    std::fwrite(headers, 1, sizeof(headers), file);
    std::fwrite(packet.data(), 1, packet.size(), file);
    time_us += 2000;
  }
  return std::fclose(file) == 0;
}


int RunFixedWorkload(const std::string& name, uint32_t count, const std::string& pcap_path,
                     const std::string& input_path) {
  WorkloadResult result;
  if (name == "dump_video_media" || name == "dump_video_wire") {
    // No engine work: only the capture for the outside tools.
    const std::vector<Packet> wire =
        name == "dump_video_media" ? MediaStream(kVideo, count) : MakeWireStream(kVideo, count, 0);
    if (pcap_path.empty() || !WritePcap(pcap_path, wire)) {
      std::fprintf(stderr, "cannot write the capture to '%s'\n", pcap_path.c_str());
      return 2;
    }
    result.packets = wire.size();
  } else if (name == "lossy_capture") {
    // No engine work: an outside FEC encoder's output (RTP framed as in RFC 4571) with the
    // same seeded loss as the engine's receive workloads, for the outside decoders.
    std::vector<Packet> encoded;
    std::vector<Packet> wire;
    if (ReadFramedRtp(input_path, &encoded))
      wire = DropSeeded(std::move(encoded), 5);
    if (wire.empty() || pcap_path.empty() || !WritePcap(pcap_path, wire)) {
      std::fprintf(stderr, "cannot turn '%s' into a capture '%s'\n", input_path.c_str(),
                   pcap_path.c_str());
      return 2;
    }
    result.packets = wire.size();
  } else if (name == "send_audio" || name == "send_video" || name == "send_video_xor") {
    const Medium medium = name == "send_audio" ? kAudio : kVideo;
    const std::vector<Packet> media = MediaStream(medium, count);
    SendHarness harness(medium, name == "send_video_xor" ? VideoFec::kXor : VideoFec::kGroup);
    RunPacketsSend(&harness, media);
    result.packets = count;
    result.wire_sends = harness.channel().sends;
  } else if (name == "recv_audio" || name == "recv_video" || name == "recv_audio_loss5" ||
             name == "recv_video_loss5") {
    const Medium medium = name.rfind("recv_video", 0) == 0 ? kVideo : kAudio;
    const uint32_t loss = name.size() > 6 && name.substr(name.size() - 5) == "loss5" ? 5 : 0;
    const std::vector<Packet> wire = MakeWireStream(medium, count, loss);
    RecvHarness harness(medium);
    RunPacketsReceive(&harness, wire);
    result.packets = wire.size();
    result.recovered = harness.recovered();
    result.wire_sends = harness.channel().sends;
  } else if (name == "jitter" || name == "jitter_loss5") {
    const std::vector<Packet> wire =
        MediaOnly(MakeWireStream(kVideo, count, name == "jitter" ? 0 : 5));
    JitterBuffer buffer;
    buffer.SetTimeBase(RTPTrans::kVideoClockRate);
    buffer.SetBufferDuration(200);
    uint64_t released = 0;
    RunPacketsJitter(&buffer, wire, &released);
    result.packets = wire.size();
    result.recovered = released;
  } else {
    std::fprintf(stderr, "unknown workload %s\n", name.c_str());
    return 2;
  }
  // Read by run_callgrind.sh: the packets the timed function handled.
  std::printf("workload=%s packets=%llu recovered_or_released=%llu wire_sends=%llu\n",
              name.c_str(), static_cast<unsigned long long>(result.packets),
              static_cast<unsigned long long>(result.recovered),
              static_cast<unsigned long long>(result.wire_sends));
  return 0;
}

}  // namespace
}  // namespace bench
}  // namespace ostrel

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) {
  std::string workload;
  std::string pcap_path;
  std::string input_path;
  uint32_t packets = ostrel::bench::kBatchPackets;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--workload=", 11) == 0)
      workload = argv[i] + 11;
    else if (std::strncmp(argv[i], "--pcap=", 7) == 0)
      pcap_path = argv[i] + 7;
    else if (std::strncmp(argv[i], "--input=", 8) == 0)
      input_path = argv[i] + 8;
    else if (std::strncmp(argv[i], "--packets=", 10) == 0)
      packets = static_cast<uint32_t>(std::strtoul(argv[i] + 10, nullptr, 10));
  }
  if (!workload.empty())
    return ostrel::bench::RunFixedWorkload(workload, packets, pcap_path, input_path);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
