/*
 * Builds each UDP datagram as a whole Ethernet frame in memory, with its headers and both
 * checksums, and appends it to the capture file behind a record header. Open comes first, because
 * it writes the global header that readers expect at the start. A failed write is kept in
 * write_failed_, so Close reports it even when flushing and closing succeed. The WriteUdp without
 * a time stamp derives one from the frame count and calls the other.
 */
#include "testing/pcap/pcap_writer.h"

#include <vector>

namespace sorvetil::pcap {
namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond time stamps
constexpr uint32_t kLinkTypeEthernet = 1;
// The largest IPv4 packet plus the Ethernet header. A full payload gives 14 + 20 + 8 + 65507 =
// 65549 bytes, exactly this, so no frame is longer than the header announces.
constexpr uint32_t kSnapLength = 65535 + 14;
constexpr size_t kEthernetHeader = 14;
constexpr size_t kIpv4Header = 20;
constexpr size_t kUdpHeader = 8;
constexpr uint32_t kLoopback = 0x7F000001;
// 2023-11-14 22:13:20 UTC, one millisecond apart per frame.
constexpr uint64_t kFirstTimestampUs = 1700000000ull * 1000000ull;

// The pcap headers are written in the host's order: readers recognise it from the magic.
void AppendHost32(std::vector<uint8_t>* out, uint32_t value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out->insert(out->end(), bytes, bytes + 4);
}

void AppendHost16(std::vector<uint8_t>* out, uint16_t value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out->insert(out->end(), bytes, bytes + 2);
}

void PutBig16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}

void PutBig32(uint8_t* out, uint32_t value) {
  PutBig16(out, static_cast<uint16_t>(value >> 16));
  PutBig16(out + 2, static_cast<uint16_t>(value));
}

// The one's-complement sum of RFC 1071 over big-endian 16-bit words, odd tail padded with 0.
uint32_t AddToChecksum(uint32_t sum, const uint8_t* bytes, size_t length) {
  // Calls can be chained through `sum` only if each part but the last has an even length, or the
  // words would shift by a byte. 32 bits are enough here: 65535 bytes make 32768 words, whose sum
  // stays below 2^31.
  for (size_t i = 0; i + 1 < length; i += 2) {
    sum += static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 1];
  }
  if (length % 2 != 0)
    sum += static_cast<uint32_t>(bytes[length - 1]) << 8;
  return sum;
}

uint16_t FinishChecksum(uint32_t sum) {
  // Adding the carry can produce another one, hence the loop: 0x1FFFF becomes 0x10000, then 1, and
  // the result is 0xFFFE.
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

PcapWriter::~PcapWriter() {
  Close();
}

bool PcapWriter::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr)
    return false;
  frames_written_ = 0;
  write_failed_ = false;
  std::vector<uint8_t> header;
  AppendHost32(&header, kPcapMagic);
  AppendHost16(&header, 2);  // version 2.4
  AppendHost16(&header, 4);
  AppendHost32(&header, 0);  // time zone offset
  AppendHost32(&header, 0);  // time stamp accuracy
  AppendHost32(&header, kSnapLength);
  AppendHost32(&header, kLinkTypeEthernet);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    write_failed_ = true;
    return false;
  }
  return true;
}

bool PcapWriter::WriteUdp(const uint8_t* payload,
                          size_t length,
                          uint16_t source_port,
                          uint16_t destination_port) {
  // Only frames that were written count, so after two of them the next is stamped 2000
  // microseconds past the first time.
  return WriteUdp(payload, length, source_port, destination_port,
                  kFirstTimestampUs + frames_written_ * 1000);
}

bool PcapWriter::WriteUdp(const uint8_t* payload,
                          size_t length,
                          uint16_t source_port,
                          uint16_t destination_port,
                          uint64_t timestamp_us) {
  // A null payload is fine for an empty datagram. The length limit keeps ip_length at 65535 or
  // less, so the 16-bit casts below lose nothing.
  if (file_ == nullptr || length > kMaxUdpPayload || (payload == nullptr && length != 0)) {
    return false;
  }
  const size_t udp_length = kUdpHeader + length;
  const size_t ip_length = kIpv4Header + udp_length;
  std::vector<uint8_t> frame(kEthernetHeader + ip_length, 0);

  // Ethernet: zero addresses (as a loopback capture shows them), type IPv4.
  uint8_t* ethernet = frame.data();
  PutBig16(ethernet + 12, 0x0800);

  uint8_t* ip = ethernet + kEthernetHeader;
  ip[0] = 0x45;  // version 4, 5 header words
  PutBig16(ip + 2, static_cast<uint16_t>(ip_length));
  PutBig16(ip + 4, next_ip_id_++);
  PutBig16(ip + 6, 0x4000);  // don't fragment
  ip[8] = 64;                // time to live
  ip[9] = 17;                // UDP
  PutBig32(ip + 12, kLoopback);
  PutBig32(ip + 16, kLoopback);
  // Computed after the other fields, since it covers them all; its own two bytes must still be
  // zero while summing.
  PutBig16(ip + 10, FinishChecksum(AddToChecksum(0, ip, kIpv4Header)));

  uint8_t* udp = ip + kIpv4Header;
  PutBig16(udp, source_port);
  PutBig16(udp + 2, destination_port);
  PutBig16(udp + 4, static_cast<uint16_t>(udp_length));
  for (size_t i = 0; i < length; ++i)
    udp[kUdpHeader + i] = payload[i];
  // The UDP checksum covers a pseudo header of addresses, protocol and length.
  uint8_t pseudo[12] = {};
  PutBig32(pseudo, kLoopback);
  PutBig32(pseudo + 4, kLoopback);
  pseudo[9] = 17;
  PutBig16(pseudo + 10, static_cast<uint16_t>(udp_length));
  // The pseudo header's 12 bytes are even, so the sum can run on into the UDP header and payload.
  // The checksum field in the frame is still zero here.
  uint16_t checksum =
      FinishChecksum(AddToChecksum(AddToChecksum(0, pseudo, sizeof(pseudo)), udp, udp_length));
  PutBig16(udp + 6, checksum == 0 ? 0xFFFF : checksum);  // 0 would mean "no checksum"

  std::vector<uint8_t> record;
  // Whole seconds and the remaining microseconds go in separate fields: 1700000000001000 becomes
  // 1700000000 and 1000.
  AppendHost32(&record, static_cast<uint32_t>(timestamp_us / 1000000));
  AppendHost32(&record, static_cast<uint32_t>(timestamp_us % 1000000));
  // Captured length, then original length; they are equal because the frame is stored whole.
  AppendHost32(&record, static_cast<uint32_t>(frame.size()));
  AppendHost32(&record, static_cast<uint32_t>(frame.size()));
  record.insert(record.end(), frame.begin(), frame.end());
  if (std::fwrite(record.data(), 1, record.size(), file_) != record.size()) {
    write_failed_ = true;
    return false;
  }
  ++frames_written_;
  return true;
}

bool PcapWriter::Close() {
  // With no file open this only tells whether a write failed, so a writer that was never opened
  // returns true.
  if (file_ == nullptr)
    return !write_failed_;
  bool ok = std::fflush(file_) == 0;
  // fclose stands left of && so that it runs even after a failed flush; the other way round the
  // file would stay open.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok && !write_failed_;
}

}  // namespace sorvetil::pcap
