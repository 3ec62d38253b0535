// Runs the engine's wire layer for real: a publish request, media packets and an RTCP packet go
// over a UDP channel and over a framed-TCP channel to a loopback peer, which prints what crossed.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/common/rtp_u2r_state.h"
#include "engine/transport/log/log.h"
#include "engine/transport/network/tcp.h"
#include "engine/transport/network/udp.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/data_buffer.h"
#include "engine/transport/util/process_settings.h"
#include "testing/demo/wire_peer.h"

namespace {

constexpr char kStreamId[] = "5d0c1f2e3a4b59687766554433221100";
constexpr int kMediaPackets = 5;
constexpr int kPacketsPerRoad = 1 + kMediaPackets + 1;  // request, media, RTCP
// How long a road waits for the peer to read what it sent.
constexpr auto kPeerReadTimeout = std::chrono::seconds(3);

// Waits up to `timeout_ms` for the socket to become readable.
bool WaitReadable(int socket, int timeout_ms) {
  pollfd fd = {socket, POLLIN, 0};
  return poll(&fd, 1, timeout_ms) > 0;
}

// A minimal RTP packet: version 2, payload type 96 (H.264), the marker on the last packet.
int MakeRtp(uint8_t* out, uint16_t sequence, uint32_t timestamp, bool marker) {
  const uint32_t ssrc = 0x1234ABCD;
  out[0] = 0x80;
  out[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | 96);
  out[2] = static_cast<uint8_t>(sequence >> 8);
  out[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  const int payload = 100 + sequence % 7 * 10;
  for (int i = 0; i < payload; ++i) out[12 + i] = static_cast<uint8_t>(i);
  return 12 + payload;
}

// Waits until the peer has read `count` packets of `road`; its tally of them.
demo::WirePeer::Tally WaitForPeer(const demo::WirePeer& peer, demo::WirePeer::Road road,
                                  int count) {
  const auto deadline = std::chrono::steady_clock::now() + kPeerReadTimeout;
  while (peer.tally(road).total() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return peer.tally(road);
}

// One publish over `channel` to the peer's side `road`. The road ends once the peer has read
// what it sent, so that the peer's lines come under the road's own heading. True when every
// step worked and the peer decoded each packet as what it was.
bool RunRoad(const char* road, demo::WirePeer::Road peer_road,
             network::BaseNetworkChannel* channel, const demo::WirePeer& peer) {
  const uint16_t port = peer_road == demo::WirePeer::kUdp ? peer.udp_port() : peer.tcp_port();
  std::printf("%s road: connecting to 127.0.0.1:%u\n", road, port);
  channel->Open("127.0.0.1", port, true);
  for (int i = 0; i < 200 && channel->CheckConnected() == 1; ++i) {
    WaitReadable(channel->GetSocket(), 5);
  }
  if (channel->GetState() != network::kChannelConnected) {
    std::printf("%s road: not connected (state %d)\n", road, channel->GetState());
    return false;
  }

  ostrel::RtpU2rReqState request;
  request.stream_id.FromString(kStreamId);
  request.SetToken(ostrel::GetDeploymentSetting(ostrel::DeploymentSetting::kDefaultUploadToken));
  ostrel::DataBuffer out(65536);
  if (ostrel::encode_rtp_u2r_req_state(&request, ostrel::GetDeviceId(), &out) != 0) return false;
  std::printf("  [engine/%s] -> 500 publish request, %u bytes\n", road, out.pending());
  channel->Send(out.data(), static_cast<int>(out.pending()));
  out.Clear();

  // The answer: one control packet.
  uint8_t packet[65535];
  int length = 0;
  for (int i = 0; i < 100 && length == 0; ++i) {
    WaitReadable(channel->GetSocket(), 20);
    length = channel->Receive(packet, sizeof(packet));
  }
  ostrel::DataBuffer in(65536);
  in.Append(packet, static_cast<uint32_t>(length > 0 ? length : 0));
  ostrel::RtpU2rRspState answer;
  const int decoded = ostrel::decode_rtp_u2r_rsp_state(&answer, &in);
  std::printf("  [engine/%s] <- publish answer: decode %d, stream %s, result %u (%s)\n", road,
              decoded, answer.stream_id.ToString().c_str(), answer.result,
              decoded == 0 && answer.result == 0 ? "accepted" : "refused");
  if (decoded != 0 || answer.result != 0) return false;

  std::printf("  [engine/%s] -> %d RTP media packets (sequence numbers wrap past 65535)\n",
              road, kMediaPackets);
  uint8_t rtp[1500];
  for (int i = 0; i < kMediaPackets; ++i) {
    const int rtp_length = MakeRtp(rtp, static_cast<uint16_t>(65533 + i), 90000 + 3000 * i,
                                   i == kMediaPackets - 1);
    ostrel::encode_rtp_u2r_packet(&request.stream_id, rtp, static_cast<uint16_t>(rtp_length),
                                  &out);
    channel->Send(out.data(), static_cast<int>(out.pending()));
    out.Clear();
  }

  // An RTCP BYE for the stream's source.
  const uint8_t bye[8] = {0x81, 203, 0x00, 0x01, 0x12, 0x34, 0xAB, 0xCD};
  ostrel::encode_rtcp_u2r_packet(&request.stream_id, bye, sizeof(bye), &out);
  std::printf("  [engine/%s] -> 503 RTCP BYE\n", road);
  channel->Send(out.data(), static_cast<int>(out.pending()));
  channel->Flush();

  const demo::WirePeer::Tally tally = WaitForPeer(peer, peer_road, kPacketsPerRoad);
  const std::string unread =
      tally.unread ? "; " + std::to_string(tally.unread) + " it could not read" : "";
  std::printf("  %s road: the peer decoded %d of the %d packets sent: %d publish request, %d RTP "
              "media packets, %d RTCP packet%s\n",
              road, tally.decoded(), kPacketsPerRoad, tally.requests, tally.media, tally.rtcp,
              unread.c_str());
  return tally.requests == 1 && tally.media == kMediaPackets && tally.rtcp == 1 &&
         tally.unread == 0;
}

}  // namespace

int main() {
  ostrel::SetDeviceId("demo-device-0001");
  demo::WirePeer peer;
  if (!peer.Start()) {
    std::fprintf(stderr, "wire_demo: cannot open loopback sockets\n");
    return 1;
  }
  bool ok = true;
  try {
    network::SimpleUDPChannel udp;
    ok = RunRoad("UDP", demo::WirePeer::kUdp, &udp, peer) && ok;
    network::CMDTCPChannel tcp;
    ok = RunRoad("TCP", demo::WirePeer::kTcp, &tcp, peer) && ok;
  } catch (const ostrel::BaseException& e) {
    std::printf("wire_demo: %s\n", e.ToString().c_str());
    ok = false;
  }
  peer.Stop();
  const demo::WirePeer::Tally udp = peer.tally(demo::WirePeer::kUdp);
  const demo::WirePeer::Tally tcp = peer.tally(demo::WirePeer::kTcp);
  std::printf("%d of %d packets crossed and were decoded by the peer: %d publish requests, %d "
              "RTP media packets, %d RTCP packets\n",
              udp.decoded() + tcp.decoded(), 2 * kPacketsPerRoad, udp.requests + tcp.requests,
              udp.media + tcp.media, udp.rtcp + tcp.rtcp);
  return ok ? 0 : 1;
}
