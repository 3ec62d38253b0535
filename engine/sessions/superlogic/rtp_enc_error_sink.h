// Where the packetizer's pieces send their failures. The packetizer cores stay free of logging
// so that tests can see every failure in the order it happened; the exported functions give
// them a sink that logs each one and sends it as an exception report.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_ERROR_SINK_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_ERROR_SINK_H_

#include <cstdarg>
#include <cstdio>
#include <string>

namespace ostrel {

// Report names of the two streams.
inline constexpr char kH264RtpError[] = "H264_RTP_ERROR";
inline constexpr char kAacRtpError[] = "AAC_RTP_ERROR";

class RtpEncErrorSink {
 public:
  virtual ~RtpEncErrorSink() = default;
  // `name` is the report name, `location` the step that failed, `text` the formatted message.
  virtual void OnError(const char* name, const char* location, const std::string& text) = 0;
};

// printf-style formatting of one failure text; the texts are short, so 256 bytes hold them.
inline std::string FormatRtpEncError(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string FormatRtpEncError(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_ERROR_SINK_H_
