// Condenses one received RTCP compound packet into an RtcpReportInfo. One reader per RTP
// transport; it runs under the transport's lock and keeps nothing between calls.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_READER_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_READER_H_

#include <cstddef>
#include <cstdint>

#include "engine/transport/avformat/rtcp_report_info.h"

namespace avformat {

class Clock;
class RtcpParser;

class RtcpReader {
 public:
  // `clock` is the transport's shared clock; it is not owned.
  explicit RtcpReader(Clock* clock) : clock_(clock) {}
  RtcpReader(const RtcpReader&) = delete;
  RtcpReader& operator=(const RtcpReader&) = delete;

  // Walks the `length` bytes at `data` and adds what they hold to `info`, which the caller
  // created empty. Malformed input only ends or shortens what is gathered.
  void Parse(const uint8_t* data, size_t length, RtcpReportInfo* info);

  Clock* clock() const { return clock_; }

 private:
  Clock* const clock_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_READER_H_
