// How the test child and the test module tell the test what happened: one line per event on
// the descriptor the test handed over, written with write(2) so that it works from the
// crashed context too.
#ifndef PLATFORM_CRASH_TEST_CHILD_EVENT_LINE_H_
#define PLATFORM_CRASH_TEST_CHILD_EVENT_LINE_H_

#include "platform/crash/exception_handler.h"
#include "platform/crash/signal_safe_text.h"
#include "platform/crash/system_calls.h"

namespace crash {
namespace testing {

inline void WriteEvent(int fd, SignalSafeText& line) {
  line.Append("\n");
  sys::WriteAll(fd, line.c_str(), line.length());
}

inline void WriteEvent(int fd, const char* text) {
  char buffer[256];
  SignalSafeText line(buffer, sizeof(buffer));
  line.Append(text);
  WriteEvent(fd, line);
}

// "dump <id> succeeded=<0|1> [code=<n> flags=<n> address=<hex> tid=<n>]"
inline void WriteDumpEvent(int fd, const char* dump_id, const ExceptionInformation* exception,
                           bool succeeded) {
  char buffer[256];
  SignalSafeText line(buffer, sizeof(buffer));
  line.Append("dump ").Append(dump_id[0] ? dump_id : "-").Append(" succeeded=");
  line.AppendUnsigned(succeeded ? 1 : 0);
  if (exception) {
    line.Append(" code=").AppendUnsigned(exception->exception_code);
    line.Append(" flags=").AppendDecimal(static_cast<std::int32_t>(exception->exception_flags));
    line.Append(" address=").AppendHex(exception->exception_address);
    line.Append(" tid=").AppendDecimal(exception->thread_id);
  }
  WriteEvent(fd, line);
}

}  // namespace testing
}  // namespace crash

#endif  // PLATFORM_CRASH_TEST_CHILD_EVENT_LINE_H_
