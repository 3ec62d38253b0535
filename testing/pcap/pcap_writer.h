// Writes classic libpcap capture files (Ethernet link type, microsecond time stamps) holding
// UDP datagrams between two ports of 127.0.0.1, so that an outside dissector such as tshark can
// judge bytes that a test built or received without any capture privileges.
#ifndef TESTING_PCAP_PCAP_WRITER_H_
#define TESTING_PCAP_PCAP_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sorvetil::pcap {

class PcapWriter {
 public:
  // Largest UDP payload one IPv4 datagram can carry.
  static constexpr size_t kMaxUdpPayload = 65535 - 20 - 8;

  PcapWriter() = default;
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  // Creates (or truncates) the file and writes the global header. False when the file cannot
  // be written; a writer that is already open is closed first.
  bool Open(const std::string& path);

  // Appends one Ethernet/IPv4/UDP frame from 127.0.0.1:`source_port` to
  // 127.0.0.1:`destination_port` with correct IPv4 and UDP checksums. Without a time stamp the
  // frames get fixed, evenly spaced times, so the file's bytes depend only on what was written.
  // False when the writer is not open, the payload is larger than kMaxUdpPayload or the write
  // fails.
  bool WriteUdp(const uint8_t* payload,
                size_t length,
                uint16_t source_port,
                uint16_t destination_port);
  bool WriteUdp(const uint8_t* payload,
                size_t length,
                uint16_t source_port,
                uint16_t destination_port,
                uint64_t timestamp_us);

  // Flushes and closes; true when every byte reached the file.
  bool Close();

  size_t frames_written() const { return frames_written_; }

 private:
  FILE* file_ = nullptr;
  size_t frames_written_ = 0;
  uint16_t next_ip_id_ = 1;
  bool write_failed_ = false;
};

}  // namespace sorvetil::pcap

#endif  // TESTING_PCAP_PCAP_WRITER_H_
