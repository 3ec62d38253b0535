#include "testing/netem_proxy/control_packet_framer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "engine/transport/common/control_packet.h"

namespace sorvetil::netem {

namespace {

constexpr size_t kReceiveChunk = 65536;

}  // namespace

ControlPacketFramer::ControlPacketFramer() : buffer_(kBufferSize) {}

ControlPacketFramer::ReadResult ControlPacketFramer::ReadFrom(int fd) {
  uint8_t chunk[kReceiveChunk];
  // Never more than fits, so nothing received is ever thrown away. A partial packet is at most
  // kMaxPacketLength - 1 bytes, so there is always room left.
  size_t wanted = std::min<size_t>(sizeof(chunk), buffer_.room());
  if (wanted == 0) return ReadResult::kNothing;
  ssize_t got;
  do {
    got = recv(fd, chunk, wanted, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::kNothing
                                                              : ReadResult::kError;
  if (got == 0) return ReadResult::kClosed;
  buffer_.Append(chunk, static_cast<uint32_t>(got));
  return ReadResult::kData;
}

bool ControlPacketFramer::Append(const uint8_t* bytes, size_t size) {
  if (size == 0) return true;
  if (size > buffer_.room()) return false;
  return buffer_.Append(bytes, static_cast<uint32_t>(size)) == size;
}

ControlPacketFramer::NextResult ControlPacketFramer::Next(std::vector<uint8_t>* packet) {
  if (!bad_header_reason_.empty()) return NextResult::kBadHeader;
  ostrel::ControlPacketHeader header{};
  int decoded = ostrel::decode_cmd_header(&buffer_, &header);
  if (decoded == -1) return NextResult::kNeedMore;
  if (decoded == -2) {
    bad_header_reason_ = "version " + std::to_string(buffer_.data()[1]);
  } else if (header.total_length < ostrel::kControlPacketHeaderSize ||
             header.total_length > kMaxPacketLength) {
    bad_header_reason_ = "total length " + std::to_string(header.total_length);
  }
  if (!bad_header_reason_.empty()) return NextResult::kBadHeader;
  if (buffer_.pending() < header.total_length) return NextResult::kNeedMore;
  packet->assign(buffer_.data(), buffer_.data() + header.total_length);
  // Consuming only moves the read offset; Append moves the rest to the front when it needs the
  // room, so many small packets from one receive are not shifted one by one.
  buffer_.Consume(header.total_length);
  if (buffer_.pending() == 0) buffer_.Clear();
  return NextResult::kPacket;
}

}  // namespace sorvetil::netem
