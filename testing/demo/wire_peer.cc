/*
 * One background thread serves both sockets in a poll loop and hands each packet to a common
 * handler, which prints it, counts it and may fill in an answer. A UDP datagram is taken as one
 * packet, while TCP bytes gather in a buffer until the length field says that a packet is whole.
 * The thread shares the tallies with callers under a mutex and learns of the end through an atomic
 * flag. The ports are known once Start has returned true.
 */
#include "testing/demo/wire_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/transport/common/control_packet.h"
#include "engine/transport/common/proto_rtp_ext.pb.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"

namespace demo {

namespace {

constexpr auto kLifetime = std::chrono::seconds(10);
// An idle poll wakes this often, which bounds how long a Stop can go unnoticed.
constexpr int kPollMs = 20;

// Big-endian. The bytes are widened before the shift because a plain uint8_t promotes to signed
// int, where a top byte of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

const char* RoadName(WirePeer::Road road) { return road == WirePeer::kUdp ? "udp" : "tcp"; }

std::string StreamIdAt(const uint8_t* p) {
  ostrel::StreamId id;
  std::memcpy(id.bytes, p, sizeof(id.bytes));
  return id.ToString();
}

// Binds a socket of `type` to 127.0.0.1 on a free port.
int BindLoopback(int type, uint16_t* port) {
  int fd = socket(AF_INET, type, 0);
  if (fd < 0) return -1;
  // Zeroed, so the port is 0 and the kernel picks a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // getsockname must follow bind, since only then is the chosen port known; listen applies to the
  // stream socket alone.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      (type == SOCK_STREAM && listen(fd, 1) != 0)) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

WirePeer::WirePeer() = default;

WirePeer::~WirePeer() {
  // The thread must be joined before the sockets are closed, because Serve still polls and reads
  // them. After a failed Start there is no thread, but one socket may be open and is closed here.
  Stop();
  for (int fd : {udp_socket_, tcp_listener_, tcp_connection_}) {
    if (fd >= 0) close(fd);
  }
}

bool WirePeer::Start() {
  udp_socket_ = BindLoopback(SOCK_DGRAM, &udp_port_);
  tcp_listener_ = BindLoopback(SOCK_STREAM, &tcp_port_);
  if (udp_socket_ < 0 || tcp_listener_ < 0) return false;
  // Started last, so that the thread finds both sockets and ports already set.
  thread_ = std::thread(&WirePeer::Serve, this);
  return true;
}

void WirePeer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Returns a copy taken under the lock, so its fields belong to one moment even while the thread
// goes on counting.
WirePeer::Tally WirePeer::tally(Road road) const {
  std::lock_guard<std::mutex> hold(tally_lock_);
  return tallies_[road];
}

void WirePeer::Count(Road road, int Tally::*kind) {
  std::lock_guard<std::mutex> hold(tally_lock_);
  // `kind` selects the field: Count(kUdp, &Tally::media) adds one to tallies_[kUdp].media.
  ++(tallies_[road].*kind);
}

void WirePeer::Serve() {
  ostrel::DataBuffer tcp_input(1048576);
  const auto deadline = std::chrono::steady_clock::now() + kLifetime;
  while (!stop_ && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[3] = {{udp_socket_, POLLIN, 0}, {tcp_listener_, POLLIN, 0},
                     {tcp_connection_, POLLIN, 0}};
    // The third entry is polled only while a connection exists. After an accept its revents is
    // still 0, so the first read waits for the next round.
    if (poll(fds, tcp_connection_ >= 0 ? 3 : 2, kPollMs) <= 0) continue;
    if (fds[0].revents & POLLIN) ServeUdp();
    if ((fds[1].revents & POLLIN) && tcp_connection_ < 0) {
      tcp_connection_ = accept(tcp_listener_, nullptr, nullptr);
    }
    if (tcp_connection_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
      int received = tcp_input.RecvFrom(tcp_connection_);
      if (received < 0) {
        close(tcp_connection_);
        tcp_connection_ = -1;
        // Drops a half-received packet, which would otherwise be put in front of the next
        // connection's bytes.
        tcp_input.Clear();
        continue;
      }
      // Cut the byte stream by the packets' length fields.
      ostrel::ControlPacketHeader header;
      // One read may bring several packets or part of one, so the loop runs until no whole packet
      // is left. The header stays in the buffer, as Handle expects the packet from its first byte.
      while (ostrel::decode_cmd_header(&tcp_input, &header) == 0) {
        // A length of 0 would erase nothing and repeat this loop forever, and one above the
        // capacity could never become complete. The next packet's start is unknown after such a
        // length, so the connection is given up.
        if (header.total_length < ostrel::kControlPacketHeaderSize ||
            header.total_length > tcp_input.capacity()) {
          std::printf("  [peer/tcp] bad length %u, closing\n", header.total_length);
          Count(kTcp, &Tally::unread);
          close(tcp_connection_);
          tcp_connection_ = -1;
          tcp_input.Clear();
          break;
        }
        // With 12 bytes of a 30-byte packet here, they stay in the buffer until later reads bring
        // the other 18.
        if (tcp_input.pending() < header.total_length) break;
        uint8_t answer[64];
        int answer_length = Handle(kTcp, tcp_input.data(), header.total_length, answer,
                                   sizeof(answer));
        // Only after Handle, which reads straight from the buffer.
        tcp_input.Erase(header.total_length);
        // MSG_NOSIGNAL keeps a client that has already closed from ending the process with
        // SIGPIPE.
        if (answer_length > 0) send(tcp_connection_, answer, answer_length, MSG_NOSIGNAL);
      }
    }
  }
}

void WirePeer::ServeUdp() {
  uint8_t datagram[65536];
  sockaddr_in from{};
  socklen_t from_size = sizeof(from);
  ssize_t length = recvfrom(udp_socket_, datagram, sizeof(datagram), 0,
                            reinterpret_cast<sockaddr*>(&from), &from_size);
  if (length <= 0) return;
  uint8_t answer[64];
  int answer_length = Handle(kUdp, datagram, static_cast<uint32_t>(length), answer,
                             sizeof(answer));
  if (answer_length > 0) {
    sendto(udp_socket_, answer, answer_length, 0, reinterpret_cast<sockaddr*>(&from), from_size);
  }
}

int WirePeer::Handle(Road road_id, const uint8_t* packet, uint32_t length, uint8_t* answer,
                     int answer_capacity) {
  const char* const road = RoadName(road_id);
  // The length test comes first: the version, command and total length read below all lie in these
  // 8 bytes.
  if (length < 8 || packet[1] != ostrel::kControlPacketVersion) {
    std::printf("  [peer/%s] <- %u bytes that are not a control packet\n", road, length);
    Count(road_id, &Tally::unread);
    return 0;
  }
  const uint16_t command = ReadU16(packet + 2);
  // Used only for printing; the bounds checks below go by `length`, the bytes really held.
  const uint32_t total = ReadU32(packet + 4);
  // A case that finds its packet too short breaks out to the common end, where it is counted as
  // unread like an unknown command.
  switch (command) {
    case ostrel::CMD_RTP_U2R_REQ_STATE: {
      if (length < 73) break;
      const uint32_t extension_length = ReadU32(packet + 69);
      std::string device_id = "(none)";
      ostrel::RtpU2rExtension extension;
      // The sum is made in 64 bits because in 32 bits a length of 0xFFFFFFFF plus 73 would wrap to
      // 72 and pass. A 20-byte extension needs a packet of at least 93 bytes. If it does not fit
      // or parse, the request is still accepted, with the device id shown as "(none)".
      if (extension_length > 0 && 73 + uint64_t{extension_length} <= length &&
          extension.ParseFromArray(packet + 73, static_cast<int>(extension_length))) {
        device_id = "\"" + extension.deviceid() + "\"";
      }
      std::printf("  [peer/%s] <- 500 publish request, %u bytes: stream %s, upload token "
                  "(32-byte field, not shown), extension %u bytes, device id %s\n",
                  road, total, StreamIdAt(packet + 12).c_str(), extension_length,
                  device_id.c_str());
      Count(road_id, &Tally::requests);
      // Accept: 501 with the request's stream id and result 0.
      constexpr int kAnswerLength = 30;
      if (answer_capacity < kAnswerLength) return 0;
      answer[0] = ostrel::kControlPacketMarker;
      answer[1] = ostrel::kControlPacketVersion;
      answer[2] = ostrel::CMD_RTP_U2R_RSP_STATE >> 8;
      answer[3] = ostrel::CMD_RTP_U2R_RSP_STATE & 0xFF;
      WriteU32(answer + 4, kAnswerLength);
      WriteU32(answer + 8, 1);
      // The stream id fills bytes 12 to 27 in both packets; the two result bytes after it complete
      // the 30.
      std::memcpy(answer + 12, packet + 12, 16);
      answer[28] = 0;
      answer[29] = 0;
      std::printf("  [peer/%s] -> 501 publish answer, %d bytes: accepted\n", road,
                  kAnswerLength);
      return kAnswerLength;
    }
    case ostrel::CMD_RTP_U2R_RTP: {
      // 24 bytes are the 8-byte header and the 16-byte stream id, and 12 the fixed RTP header. A
      // 136-byte packet thus shows 100 payload bytes.
      if (length < 24 + 12) break;
      const uint8_t* rtp = packet + 24;
      std::printf("  [peer/%s] <- 502 RTP, %u bytes: stream %s, version %d, payload type %d, "
                  "sequence %u, timestamp %u, ssrc %08x, %u payload bytes\n",
                  road, total, StreamIdAt(packet + 8).c_str(), rtp[0] >> 6, rtp[1] & 0x7F,
                  ReadU16(rtp + 2), ReadU32(rtp + 4), ReadU32(rtp + 8), length - 24 - 12);
      // Counted after printing, so whoever waits on tally() for this packet knows its line is
      // already out.
      Count(road_id, &Tally::media);
      return 0;
    }
    case ostrel::CMD_RTP_U2R_RTCP: {
      if (length < 24 + 8) break;
      const uint8_t* rtcp = packet + 24;
      std::printf("  [peer/%s] <- 503 RTCP, %u bytes: stream %s, packet type %d, ssrc %08x\n",
                  road, total, StreamIdAt(packet + 8).c_str(), rtcp[1], ReadU32(rtcp + 4));
      Count(road_id, &Tally::rtcp);
      return 0;
    }
    default:
      break;
  }
  std::printf("  [peer/%s] <- command %u, %u bytes, not decoded\n", road, command, total);
  Count(road_id, &Tally::unread);
  return 0;
}

}  // namespace demo
