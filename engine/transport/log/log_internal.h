// Pieces of the log shared between its own files and its tests; not part of the engine's
// exported interface.
#ifndef ENGINE_TRANSPORT_LOG_LOG_INTERNAL_H_
#define ENGINE_TRANSPORT_LOG_LOG_INTERNAL_H_

#include <string>

namespace ostrel {

// Local wall-clock time as the log shows it: in line headers (time of day) and in the start
// stamp of the log file names (date and time).
struct LogLocalTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Fills `out` and returns true, or returns false when the local time cannot be read.
typedef bool (*LocalTimeFn)(LogLocalTime* out);

// Reads the local time through the current clock (the system's unless a test replaced it).
bool ReadLogLocalTime(LogLocalTime* out);

// Replaces the clock used for line headers and file-name stamps; null restores the system
// clock. Lets tests check exact lines and file names.
void SetLogClockForTesting(LocalTimeFn clock);

// FileLogger::GetCurrentFileName of the main and of the trace logger: the two files being
// written, which the log upload leaves alone.
std::string GetCurrentMainLogFileName();
std::string GetCurrentTraceLogFileName();

// Copies of the log folder and the version texts, taken under their lock. The exported getters
// hand out the stored text itself, which a later setter on another thread replaces; the
// engine's own readers (the log upload, the alias file, reports, request URLs) use these.
std::string CopyLogFilePath();
std::string CopySdkVersion();
std::string CopyOsVersion();
std::string CopyWebrtcVersion();

// Closes both log files and puts every process-wide value of the log back to what it is at
// library load (level, flags, sink, directory, version texts, clock, file indexes), so that
// several test cases can configure the log in one process.
void ResetLogStateForTesting();

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_LOG_INTERNAL_H_
