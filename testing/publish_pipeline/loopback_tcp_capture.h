// tshark capturing one TCP port on the loopback interface into a pcap file while a test runs,
// as an outside witness of what went over the wire. The capture is bounded to two minutes.
#ifndef TESTING_PUBLISH_PIPELINE_LOOPBACK_TCP_CAPTURE_H_
#define TESTING_PUBLISH_PIPELINE_LOOPBACK_TCP_CAPTURE_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sorvetil::publish_pipeline {

class LoopbackTcpCapture {
 public:
  LoopbackTcpCapture() = default;
  ~LoopbackTcpCapture();
  LoopbackTcpCapture(const LoopbackTcpCapture&) = delete;
  LoopbackTcpCapture& operator=(const LoopbackTcpCapture&) = delete;

  // Starts tshark on "lo" for `port` into `pcap_path` and waits (at most 10 s) until it
  // captures. False, with the reason in `error`, when it does not.
  bool Start(uint16_t port, const std::string& pcap_path, std::string* error);
  // Lets tshark write everything captured so far and end. True when it ended by itself.
  bool Stop();

 private:
  // Sends UDP datagrams holding `marker` to the port until one is in the file (at most 10 s).
  bool ProbeUntilWritten(const std::string& marker);

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string pcap_path_;
  std::string log_path_;
};

// The FLV bytes of every 356 packet the client sent in the first TCP stream of `pcap_path`, as
// testing/publish_pipeline/private_stream_payloads.py reads them from tshark's "follow";
// empty with the reason in `error` when the stream breaks the protocol's framing.
std::string PrivateStreamPayloads(const std::string& pcap_path, std::string* error);

}  // namespace sorvetil::publish_pipeline

#endif  // TESTING_PUBLISH_PIPELINE_LOOPBACK_TCP_CAPTURE_H_
