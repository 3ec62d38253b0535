// The engine's process-wide log: leveled lines with a version header, handed to a replaceable
// sink and appended to the rotating files "ostrtp" (general lines) and "ostrtp_trace"
// (per-packet trace lines) in the host's log folder.
#ifndef ENGINE_TRANSPORT_LOG_LOG_H_
#define ENGINE_TRANSPORT_LOG_LOG_H_

#include <cstdarg>
#include <cstddef>

#include "engine/ostrel_export.h"

namespace ostrel {

// A line of level L is produced when the current level is at most L.
enum LogLevel {
  kLogTrc = 1,      // "TRC": detailed tracing
  kLogRtp = 2,      // "RTP": RTP trace events (trace file)
  kLogRtcp = 3,     // "RTCP": RTCP trace events (trace file)
  kLogRecover = 4,  // "RECOVER": FEC recovery trace events (trace file)
  kLogDbg = 5,      // "DBG"
  kLogInf = 6,      // "INF" (default)
  kLogWrn = 7,      // "WRN"
  kLogErr = 8,      // "ERR"
  kLogNon = 9,      // "NON": nothing; at this level no log files are opened
};

// The engine never reads the player type; hosts pass kPlayerTypeDefault.
enum PlayerType {
  kPlayerTypeDefault = 0,
};

// Receives every line: (level, source file name, source line, the caller's format, the complete
// formatted line as it goes to the files). Called without a lock from any thread.
typedef void (*LogSink)(int level, const char* file, int line, const char* format,
                        const char* formatted);

// Size of the buffer every line is formatted into.
constexpr size_t kLogLineBufferSize = 16384;

OSTREL_EXPORT void LogSetCallback(LogSink sink, const char* directory, PlayerType player_type);
OSTREL_EXPORT void LogPrintf(int level, const char* source_path, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
OSTREL_EXPORT void LogRtpTracePrintf(int level, const char* source_path, int line,
                                     const char* format, ...)
    __attribute__((format(printf, 4, 5)));
OSTREL_EXPORT void LogCindralPrintf(int level, const char* source_path, int line,
                                    const char* format, va_list args);
// Formats one line into `buffer` (header, message, device id tail, CR LF); returns the length
// of the line written (0 when nothing was written).
// A line ends in CR LF exactly once: the line is terminated here, and the file writer adds an
// end of line only to a line that does not already end in LF (the files are written in binary,
// so nothing doubles it). A message that does not fit is cut so that the line still ends in
// CR LF within buffer_size - 1 bytes.
// The expanded message and the device id are written with every control character and
// backslash escaped: a backslash as "\\", CR, LF and tab as "\r", "\n" and "\t", any other
// byte below 0x20 and 0x7f as "\x" and two lower-case hex digits. So a text from outside that a
// line quotes cannot start a line of its own. Line ends that close the caller's format are
// left out: the line's own CR LF ends it.
OSTREL_EXPORT int get_log_str(char* buffer, int buffer_size, int level, const char* file_name,
                              int line, const char* format, va_list args);
OSTREL_EXPORT void log_to_console(int level, const char* file, int line, const char* format,
                                  const char* formatted);
OSTREL_EXPORT const char* log_level2str(int level);
OSTREL_EXPORT void LogSetLevel(LogLevel level);
OSTREL_EXPORT LogLevel LogGetLevel();
OSTREL_EXPORT void LogSetMaxLogSize(int size_mib);
OSTREL_EXPORT int LogGetMaxLogSize();
OSTREL_EXPORT const char* LogGetFilePath();
OSTREL_EXPORT void SetIsTologConsole(bool on);
OSTREL_EXPORT bool GetIsTologConsole();
OSTREL_EXPORT void LogSetSdkVersion(const char* text);
OSTREL_EXPORT const char* LogGetSdkVersion();
OSTREL_EXPORT void LogSetOsVersion(const char* text);
OSTREL_EXPORT const char* LogGetOsVersion();
OSTREL_EXPORT void LogSetWebrtcVersion(const char* text);
OSTREL_EXPORT const char* LogGetWebrtcVersion();
OSTREL_EXPORT void LogMobileInfor(const char* a, const char* b, const char* c, const char* d,
                                  const char* e);

// Whether the server's log level may replace the current one (on until LogSetLevel is called).
bool LogRemoteLevelControlEnabled();
// Applies a level sent by the server; ignored once LogSetLevel has been called.
void LogSetRemoteLevel(LogLevel level);

}  // namespace ostrel

// Call sites test the level before building any argument, so a suppressed line costs one
// comparison.
#define OSTREL_LOG(level, ...)                                                \
  do {                                                                        \
    if (static_cast<int>(::ostrel::LogGetLevel()) <= static_cast<int>(level)) \
      ::ostrel::LogPrintf(static_cast<int>(level), __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define OSTREL_TRACE(level, ...)                                              \
  do {                                                                        \
    if (static_cast<int>(::ostrel::LogGetLevel()) <= static_cast<int>(level)) \
      ::ostrel::LogRtpTracePrintf(static_cast<int>(level), __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define OSTREL_LOGT(...) OSTREL_LOG(::ostrel::kLogTrc, __VA_ARGS__)
#define OSTREL_LOGD(...) OSTREL_LOG(::ostrel::kLogDbg, __VA_ARGS__)
#define OSTREL_LOGI(...) OSTREL_LOG(::ostrel::kLogInf, __VA_ARGS__)
#define OSTREL_LOGW(...) OSTREL_LOG(::ostrel::kLogWrn, __VA_ARGS__)
#define OSTREL_LOGE(...) OSTREL_LOG(::ostrel::kLogErr, __VA_ARGS__)

#endif  // ENGINE_TRANSPORT_LOG_LOG_H_
