// One line for every packet the proxy drops, so that a test can name exactly what was lost:
//   drop t=1.234567 dir=fwd cmd=502 len=1224 rtp_seq=4711
//   drop t=1.234890 dir=rev cmd=none len=17
// t is seconds since the proxy started, cmd and len come from the control-packet header (cmd
// "none" and the datagram size for bytes without one), rtp_seq only for RTP in 502 and 602.
#ifndef TESTING_NETEM_PROXY_DROP_LOG_H_
#define TESTING_NETEM_PROXY_DROP_LOG_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "testing/netem_proxy/direction.h"
#include "testing/netem_proxy/packet_description.h"

namespace sorvetil::netem {

// The text of one drop line, without the line end.
std::string FormatDropLine(int64_t elapsed_us, Direction direction,
                           const PacketDescription& packet);

class DropLog {
 public:
  // Writes to standard error until Open() names a file.
  DropLog() = default;
  ~DropLog();
  DropLog(const DropLog&) = delete;
  DropLog& operator=(const DropLog&) = delete;

  // "" or "-" keeps standard error; any other path is created or truncated. False, with the
  // reason, when the file cannot be opened.
  bool Open(const std::string& path, std::string* error);

  // Writes and flushes one line, so that a reader sees every drop even if the proxy is killed.
  void Record(int64_t elapsed_us, Direction direction, const PacketDescription& packet);

 private:
  FILE* file_ = nullptr;  // owned; nullptr means standard error
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_DROP_LOG_H_
