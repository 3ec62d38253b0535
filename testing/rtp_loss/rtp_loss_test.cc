// Sends a real H.264 stream, cut into RTP packets, from a send transport through netem_proxy
// (engine relay mode, seeded loss in both directions) to a receive transport, and lets the NACKs
// and reports find their way back through the proxy. Both transports run on the real clock in
// one loop bounded by packet count and wall time. The verdicts: every packet that arrives,
// directly, retransmitted or rebuilt from FEC, is byte for byte the packet that was sent; the
// loss left after recovery stays small; and when nothing is left missing, ffmpeg decodes the
// received stream into exactly the frames of the stream that was sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/log/log.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/network/network.h"
#include "engine/transport/network/udp.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/data_buffer.h"
#include "gtest/gtest.h"
#include "testing/netem_proxy/netem_proxy_process.h"
#include "testing/rtp_loss/h264_rtp.h"

namespace sorvetil::rtp_loss {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kVideoSsrc = 0x51DE0;
constexpr uint16_t kFirstSequence = 1000;
// Frames leave faster than real time (the stream is 4 s long) to keep the test short; the
// transport's timers still run on the real clock.
constexpr auto kFrameInterval = std::chrono::milliseconds(10);
// After the last frame, time for the last NACK rounds to finish.
constexpr auto kDrainTime = std::chrono::seconds(3);
constexpr auto kWallTimeCap = std::chrono::seconds(30);
constexpr uint16_t kCmdRtpD2p = 602;
constexpr uint16_t kCmdRtcpD2p = 603;
constexpr uint16_t kCmdRtcpU2r = 503;

uint16_t Sequence(const Bytes& packet) {
  return static_cast<uint16_t>(packet[2] << 8 | packet[3]);
}

uint16_t Command(const uint8_t* datagram, int length) {
  return length >= 4 ? static_cast<uint16_t>(datagram[2] << 8 | datagram[3]) : 0;
}

std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
    out.append(chunk, got);
  pclose(pipe);
  return out;
}

// The frame hashes ffmpeg gives for an Annex B file, without its comment lines.
std::string FrameMd5(const std::string& path) {
  const std::string text =
      RunCapture("ffmpeg -nostdin -loglevel error -f h264 -i '" + path + "' -f framemd5 - 2>&1");
  std::string frames;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    if (text[at] != '#')
      frames.append(text, at, end - at + 1);
    at = end + 1;
  }
  return frames;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A packet cache served from a map, as the publish and play sessions keep theirs.
struct MapCache {
  media_manager::RTPBlock Get(uint16_t sequence, uint16_t* length) const {
    auto found = packets.find(sequence);
    if (found == packets.end()) {
      *length = 0;
      return media_manager::RTPBlock();
    }
    *length = static_cast<uint16_t>(found->second.size());
    return media_manager::RTPBlock(found->second.data(),
                                   static_cast<uint32_t>(found->second.size()));
  }
  std::map<uint16_t, Bytes> packets;
};

class CachedSendTrans : public ostrel::RTPSendTrans {
 public:
  using ostrel::RTPSendTrans::RTPSendTrans;
  media_manager::RTPBlock GetCachedRTP(uint32_t, uint16_t sequence, uint16_t* length) override {
    return cache.Get(sequence, length);
  }
  MapCache cache;
};

class CachedRecvTrans : public ostrel::RTPRecvTrans {
 public:
  using ostrel::RTPRecvTrans::RTPRecvTrans;
  media_manager::RTPBlock GetCachedRTP(uint32_t, uint16_t sequence, uint16_t* length) override {
    return cache.Get(sequence, length);
  }
  MapCache cache;
};

struct LossCase {
  const char* name;
  const char* loss;  // netem_proxy's --loss, both directions
  uint32_t fec_rtp_count;
  uint32_t fec_interleave;  // 0 selects group FEC
  int seed;
};

struct Outcome {
  size_t sent = 0;
  size_t arrived = 0;  // distinct media sequence numbers the receiver holds
  size_t rebuilt = 0;  // of them, handed over by FEC recovery
  std::vector<uint16_t> mismatched;
  std::vector<uint16_t> unknown;  // sequence numbers that were never sent
  std::map<uint16_t, Bytes> received;
  std::string counters;
};

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

class RtpLossTest : public ::testing::TestWithParam<LossCase> {
 protected:
  static void SetUpTestSuite() {
    ostrel::SetIsTologConsole(false);
    // CTest runs each case in a process of its own, several at once: the file names carry the
    // process id so that one process's teardown never removes another's source.
    annexb_path_ = new std::string(TempPath("rtp_loss_source.h264"));
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25 -t 4 "
        "-c:v libx264 -threads 1 -g 25 -bf 0 -pix_fmt yuv420p -f h264 '" +
        *annexb_path_ + "'";
    encoded_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    std::remove(annexb_path_->c_str());
    delete annexb_path_;
    annexb_path_ = nullptr;
  }

  static void OnRecovered(const uint8_t* packet, uint32_t length, void* user_data) {
    auto* self = static_cast<RtpLossTest*>(user_data);
    Bytes bytes(packet, packet + length);
    if (bytes.size() >= 12 && (bytes[1] & 0x7F) == ostrel::kVideoPayloadType) {
      ++self->outcome_.rebuilt;
      self->Arrived(bytes);
    }
  }

  // One media packet reached the receiver: it is checked against what was sent and cached as
  // the play session caches it.
  void Arrived(const Bytes& packet) {
    const uint16_t sequence = Sequence(packet);
    auto sent = sent_.find(sequence);
    if (sent == sent_.end()) {
      outcome_.unknown.push_back(sequence);
      return;
    }
    if (sent->second != packet)
      outcome_.mismatched.push_back(sequence);
    if (outcome_.received.emplace(sequence, packet).second)
      ++outcome_.arrived;
    receiver_->cache.packets[sequence] = packet;
  }

  void DrainReceiver(network::SimpleUDPChannel* channel) {
    uint8_t datagram[network::SimpleUDPChannel::kMaxDatagramSize];
    for (int round = 0; round < 256; ++round) {
      const int length = channel->Receive(datagram, sizeof(datagram));
      if (length <= 0)
        return;
      ostrel::DataBuffer buffer(length);
      buffer.Append(datagram, static_cast<uint32_t>(length));
      ostrel::StreamId stream_id;
      const uint16_t command = Command(datagram, length);
      if (command == kCmdRtpD2p && ostrel::decode_rtp_d2p_packet(&stream_id, &buffer) == 0) {
        Bytes packet(buffer.data(), buffer.data() + buffer.pending());
        if (packet.size() >= 12 && (packet[1] & 0x7F) == ostrel::kVideoPayloadType)
          Arrived(packet);
        receiver_->OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
      } else if (command == kCmdRtcpD2p &&
                 ostrel::decode_rtcp_d2p_packet(&stream_id, &buffer) == 0) {
        receiver_->OnRTCP(buffer.data(), buffer.pending(), nullptr);
      }
    }
  }

  void DrainSender(network::SimpleUDPChannel* channel) {
    uint8_t datagram[network::SimpleUDPChannel::kMaxDatagramSize];
    for (int round = 0; round < 256; ++round) {
      const int length = channel->Receive(datagram, sizeof(datagram));
      if (length <= 0)
        return;
      ostrel::DataBuffer buffer(length);
      buffer.Append(datagram, static_cast<uint32_t>(length));
      ostrel::StreamId stream_id;
      if (Command(datagram, length) == kCmdRtcpU2r &&
          ostrel::decode_rtcp_u2r_packet(&stream_id, &buffer) == 0) {
        sender_->OnRTCP(buffer.data(), buffer.pending(), nullptr);
      }
    }
  }

  // What the publish session does with one packet: cache it, send it, then let the transport
  // add its FEC and key-frame copies.
  void Publish(network::SimpleUDPChannel* channel, const ostrel::StreamId& stream_id,
               const Bytes& packet) {
    sender_->cache.packets[Sequence(packet)] = packet;
    ostrel::DataBuffer buffer(static_cast<int>(packet.size()) + 64);
    ASSERT_EQ(0, ostrel::encode_rtp_u2r_packet(&stream_id, packet.data(),
                                               static_cast<uint16_t>(packet.size()), &buffer));
    channel->Send(buffer.data(), static_cast<int>(buffer.pending()));
    sender_->OnRTP(packet.data(), static_cast<uint32_t>(packet.size()));
  }

  void Run(const LossCase& loss_case, const std::vector<std::vector<Bytes>>& frames) {
    ostrel::StreamId stream_id;
    for (size_t i = 0; i < ostrel::StreamId::kSize; ++i)
      stream_id.bytes[i] = static_cast<uint8_t>(0x30 + i);

    rtcUploadConfig send_config;
    ostrel::InitTransportConfig(&send_config);
    ostrel::StoreConfigField(send_config.fec_rtp_count, loss_case.fec_rtp_count);
    ostrel::StoreConfigField(send_config.fec_interleave_package_val, loss_case.fec_interleave);
    rtcTransportConfig recv_config;
    ostrel::InitTransportConfig(&recv_config);

    // The receiver's socket exists first: the proxy needs its port as the target.
    const int receive_fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receive_fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(receive_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)));
    socklen_t local_length = sizeof(local);
    ASSERT_EQ(0, getsockname(receive_fd, reinterpret_cast<sockaddr*>(&local), &local_length));
    ASSERT_EQ(0, fcntl(receive_fd, F_SETFL, fcntl(receive_fd, F_GETFL) | O_NONBLOCK));

    netem::NetemProxyProcess proxy;
    std::string error;
    ASSERT_TRUE(proxy.Start({"--mode", "udp", "--engine", "--target-port",
                             std::to_string(ntohs(local.sin_port)), "--seed",
                             std::to_string(loss_case.seed), "--loss", loss_case.loss,
                             "--drop-log", "/dev/null", "--max-seconds", "60"},
                            &error))
        << error;

    auto receive_channel = std::make_shared<network::SimpleUDPChannel>();
    receive_channel->Connect(
        receive_fd,
        network::ResolveAddress("127.0.0.1", std::to_string(proxy.upstream_port()), SOCK_DGRAM));
    auto send_channel = std::make_shared<network::SimpleUDPChannel>();
    send_channel->Open("127.0.0.1", proxy.port(), true);

    sender_ = std::make_unique<CachedSendTrans>(&send_config, stream_id);
    receiver_ = std::make_unique<CachedRecvTrans>(&recv_config, stream_id);
    ASSERT_EQ(0, sender_->SetChannel(send_channel));
    ASSERT_EQ(0, receiver_->SetChannel(receive_channel));
    receiver_->SetRecoveredPacketCallback(&RtpLossTest::OnRecovered, this);

    for (const auto& frame : frames) {
      for (const Bytes& packet : frame)
        sent_.emplace(Sequence(packet), packet);
    }
    outcome_.sent = sent_.size();

    const auto start = Clock::now();
    auto next_frame = start;
    auto last_frame_sent = start;
    size_t frame_index = 0;
    while (Clock::now() - start < kWallTimeCap) {
      const auto now = Clock::now();
      if (frame_index < frames.size() && now >= next_frame) {
        for (const Bytes& packet : frames[frame_index])
          Publish(send_channel.get(), stream_id, packet);
        ++frame_index;
        next_frame += kFrameInterval;
        last_frame_sent = now;
      }
      if (frame_index == frames.size() &&
          (outcome_.arrived == outcome_.sent || now - last_frame_sent > kDrainTime)) {
        break;
      }
      pollfd fds[2] = {{receive_channel->GetSocket(), POLLIN, 0},
                       {send_channel->GetSocket(), POLLIN, 0}};
      poll(fds, 2, 2);
      DrainReceiver(receive_channel.get());
      DrainSender(send_channel.get());
      sender_->OnTimer();
      receiver_->OnTimer();
    }
    receiver_->SetRecoveredPacketCallback(nullptr, nullptr);
    proxy.Stop();
    outcome_.counters = proxy.output();
    receiver_.reset();
    sender_.reset();
  }

  static std::string* annexb_path_;
  static bool encoded_;

  std::map<uint16_t, Bytes> sent_;
  std::unique_ptr<CachedSendTrans> sender_;
  std::unique_ptr<CachedRecvTrans> receiver_;
  Outcome outcome_;
};

std::string* RtpLossTest::annexb_path_ = nullptr;
bool RtpLossTest::encoded_ = false;

TEST_P(RtpLossTest, RecoveredStreamMatchesWhatWasSent) {
  const LossCase& loss_case = GetParam();
  ASSERT_TRUE(encoded_)
      << "ffmpeg with libx264 could not make the test stream (scripts/setup installs both)";
  const Bytes source = ReadFile(*annexb_path_);
  PacketiserOptions options;
  options.ssrc = kVideoSsrc;
  options.first_sequence = kFirstSequence;
  const auto frames = Packetise(SplitAnnexB(source), options);
  ASSERT_GE(frames.size(), 100u);

  Run(loss_case, frames);

  const size_t missing = outcome_.sent - outcome_.arrived;
  std::printf("[%s] loss %s: sent %zu, arrived %zu, rebuilt by FEC %zu, residual loss %zu "
              "(%.2f %%)\n%s",
              loss_case.name, loss_case.loss, outcome_.sent, outcome_.arrived, outcome_.rebuilt,
              missing, 100.0 * static_cast<double>(missing) / static_cast<double>(outcome_.sent),
              outcome_.counters.c_str());
  EXPECT_TRUE(outcome_.mismatched.empty())
      << outcome_.mismatched.size() << " packets differ, first seq " << outcome_.mismatched[0];
  EXPECT_TRUE(outcome_.unknown.empty()) << "packets of sequence numbers never sent arrived";
  // Every loss the receiver can see (all but a lost tail) is asked for up to 30 times; with
  // a few percent of loss each way, almost nothing stays missing.
  EXPECT_LE(missing * 100, outcome_.sent) << "more than 1 % stayed missing";

  if (missing == 0) {
    const std::string received_path =
        TempPath(std::string("rtp_loss_received_") + loss_case.name + ".h264");
    WriteFile(received_path, Depacketise(outcome_.received));
    const std::string expected = FrameMd5(*annexb_path_);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, FrameMd5(received_path));
    std::remove(received_path.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loss, RtpLossTest,
    ::testing::Values(LossCase{"lossless", "0", 0, 2, 1},
                      LossCase{"xor_fec_5pct", "5%", 4, 2, 11},
                      LossCase{"group_fec_5pct", "5%", 4, 0, 12},
                      LossCase{"xor_fec_10pct", "10%", 4, 2, 21},
                      LossCase{"nack_only_10pct", "10%", 0, 2, 22}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvetil::rtp_loss
