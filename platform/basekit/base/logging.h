// The kit's logging and assertions.
//
// A line reads "[MMDD/HHMMSS:SEVERITY:file.cc(line)] message" and goes to stderr (the stand-in
// for the system debug output) and/or a log file, as InitLogging chose; before InitLogging it
// goes to stderr.
//
// Failed checks (CHECK, DCHECK, the _EQ family, NOTREACHED) log "Check failed: " with the
// condition and go on: no check ends the process, so code after a check still handles the case
// it guards. CHECK is always evaluated; DCHECK only when debug checks are on (always in debug
// builds; in release builds when InitLogging enabled them). LOG(FATAL) logs and then calls the
// assert handler when one is installed (the crash handler's way to end the process); without a
// handler it returns like any other line, since a library of ours never ends its host process.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace logging {

using LogSeverity = int;
inline constexpr LogSeverity LOG_VERBOSE = -1;
inline constexpr LogSeverity LOG_INFO = 0;
inline constexpr LogSeverity LOG_WARNING = 1;
inline constexpr LogSeverity LOG_ERROR = 2;
// An assertion report: a failed check.
inline constexpr LogSeverity LOG_ERROR_REPORT = 3;
inline constexpr LogSeverity LOG_FATAL = 4;
inline constexpr LogSeverity LOG_NUM_SEVERITIES = 5;
inline constexpr LogSeverity LOG_DCHECK = LOG_ERROR_REPORT;
#if defined(NDEBUG)
inline constexpr LogSeverity LOG_DFATAL = LOG_ERROR;
#else
inline constexpr LogSeverity LOG_DFATAL = LOG_FATAL;
#endif

enum LoggingDestination : uint32_t {
  LOG_NONE = 0,
  LOG_TO_FILE = 1 << 0,
  LOG_TO_SYSTEM_DEBUG_LOG = 1 << 1,
  LOG_TO_ALL = LOG_TO_FILE | LOG_TO_SYSTEM_DEBUG_LOG,
  LOG_DEFAULT = LOG_TO_SYSTEM_DEBUG_LOG,
};

// Lines are always written whole under the kit's in-process lock; the choice is kept for the
// callers that state it.
enum LogLockingState { LOCK_LOG_FILE, DONT_LOCK_LOG_FILE };
enum OldFileDeletionState { DELETE_OLD_LOG_FILE, APPEND_TO_OLD_LOG_FILE };
enum DcheckState {
  DISABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS,
  ENABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS,
};

struct LoggingSettings {
  LoggingDestination logging_dest = LOG_DEFAULT;
  // Needed when logging_dest includes LOG_TO_FILE.
  std::string log_file;
  LogLockingState lock_log = LOCK_LOG_FILE;
  OldFileDeletionState delete_old = APPEND_TO_OLD_LOG_FILE;
  DcheckState dcheck_state = DISABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS;
};

// False when the log file cannot be opened; the other destinations are set all the same.
bool InitLogging(const LoggingSettings& settings);
// Closes the log file; later lines go only to the other destinations.
void CloseLogFile();

// Lines below this severity are dropped (failed checks are always logged).
void SetMinLogLevel(int level);
int GetMinLogLevel();

bool DCheckIsOn();

// Sees every line first (message_start is where the text after the prefix begins); answering
// true keeps the line from the destinations. Tests use it to read what was logged.
using LogMessageHandlerFunction = bool (*)(int severity, const char* file, int line,
                                           size_t message_start, const std::string& str);
void SetLogMessageHandler(LogMessageHandlerFunction handler);
LogMessageHandlerFunction GetLogMessageHandler();

// For a crash handler, which may neither allocate nor wait: writes one finished line (with its
// newline) to the destinations, the log file only when its lock is free at once (the crashed
// thread may hold it), the debug output only as far as it takes the line at once (a full pipe
// takes none of it). The message handler is not asked. True when the line reached the file.
bool WriteLineInCrashedContext(const char* line, size_t length);

// For a thread that must not wait for any lock or output (the exit watchdog, which ends the
// process when another thread hangs, perhaps inside a log write): the line as LOG would make
// it, formatted on the stack and written by WriteLineInCrashedContext. A message longer than
// about 900 bytes is cut.
bool WriteLogLineWithoutWaiting(LogSeverity severity, const char* file, int line,
                                const char* message);

// Called with the whole line after a LOG(FATAL) line was written.
using LogAssertHandlerFunction = void (*)(const std::string& str);
void SetLogAssertHandler(LogAssertHandlerFunction handler);

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // A failed comparison of the CHECK_EQ family, its text already made.
  LogMessage(const char* file, int line, std::unique_ptr<std::string> failed_check);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 protected:
  LogSeverity severity() const { return severity_; }

 private:
  void WritePrefix();

  const char* file_;
  int line_;
  LogSeverity severity_;
  std::ostringstream stream_;
  size_t message_start_ = 0;
};

// LOG with the text of errno appended, for failed system calls.
class ErrnoLogMessage : public LogMessage {
 public:
  ErrnoLogMessage(const char* file, int line, LogSeverity severity, int error);
  ~ErrnoLogMessage();

 private:
  int error_;
};

// Turns the streamed expression into void so both branches of the lazy form below agree.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

template <class T1, class T2>
std::unique_ptr<std::string> MakeCheckOpString(const T1& v1, const T2& v2, const char* names) {
  std::ostringstream text;
  text << names << " (" << v1 << " vs. " << v2 << ")";
  return std::make_unique<std::string>(text.str());
}

#define BASE_DEFINE_CHECK_OP_IMPL(name, op)                                                       \
  template <class T1, class T2>                                                                   \
  std::unique_ptr<std::string> Check##name##Impl(const T1& v1, const T2& v2, const char* names) { \
    if (v1 op v2) return nullptr;                                                                 \
    return MakeCheckOpString(v1, v2, names);                                                      \
  }
BASE_DEFINE_CHECK_OP_IMPL(EQ, ==)
BASE_DEFINE_CHECK_OP_IMPL(NE, !=)
BASE_DEFINE_CHECK_OP_IMPL(LE, <=)
BASE_DEFINE_CHECK_OP_IMPL(LT, <)
BASE_DEFINE_CHECK_OP_IMPL(GE, >=)
BASE_DEFINE_CHECK_OP_IMPL(GT, >)
#undef BASE_DEFINE_CHECK_OP_IMPL

}  // namespace logging

// The stream is only built, and its operands only evaluated, when the condition holds.
#define BASE_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogMessageVoidify() & (stream)

#define LOG_IS_ON(severity) (::logging::LOG_##severity >= ::logging::GetMinLogLevel())
#define LOG_STREAM(severity) \
  ::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_##severity).stream()

#define LOG(severity) BASE_LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  BASE_LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define PLOG(severity)                                                                           \
  BASE_LAZY_STREAM(                                                                              \
      ::logging::ErrnoLogMessage(__FILE__, __LINE__, ::logging::LOG_##severity, errno).stream(), \
      LOG_IS_ON(severity))

#if defined(NDEBUG)
#define DLOG(severity) BASE_LAZY_STREAM(LOG_STREAM(severity), false)
#define DLOG_IF(severity, condition) BASE_LAZY_STREAM(LOG_STREAM(severity), false && (condition))
#else
#define DLOG(severity) LOG(severity)
#define DLOG_IF(severity, condition) LOG_IF(severity, condition)
#endif

#define DCHECK_IS_ON() ::logging::DCheckIsOn()

#define CHECK(condition)                                                                      \
  BASE_LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_DCHECK).stream(), \
                   !(condition))                                                              \
      << "Check failed: " #condition ". "

#define DCHECK(condition)                                                                     \
  BASE_LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, ::logging::LOG_DCHECK).stream(), \
                   ::logging::DCheckIsOn() && !(condition))                                   \
      << "Check failed: " #condition ". "

// The loop runs its body once when the comparison failed, and the body is the caller's
// streamed message; it behaves as one statement, also before an else.
#define BASE_CHECK_OP(name, op, a, b, enabled)                                              \
  for (std::unique_ptr<std::string> base_check_failure =                                    \
           (enabled) ? ::logging::Check##name##Impl((a), (b), #a " " #op " " #b) : nullptr; \
       base_check_failure; base_check_failure.reset())                                      \
  ::logging::LogMessage(__FILE__, __LINE__, std::move(base_check_failure)).stream()

#define CHECK_EQ(a, b) BASE_CHECK_OP(EQ, ==, a, b, true)
#define CHECK_NE(a, b) BASE_CHECK_OP(NE, !=, a, b, true)
#define CHECK_LE(a, b) BASE_CHECK_OP(LE, <=, a, b, true)
#define CHECK_LT(a, b) BASE_CHECK_OP(LT, <, a, b, true)
#define CHECK_GE(a, b) BASE_CHECK_OP(GE, >=, a, b, true)
#define CHECK_GT(a, b) BASE_CHECK_OP(GT, >, a, b, true)
#define DCHECK_EQ(a, b) BASE_CHECK_OP(EQ, ==, a, b, ::logging::DCheckIsOn())
#define DCHECK_NE(a, b) BASE_CHECK_OP(NE, !=, a, b, ::logging::DCheckIsOn())
#define DCHECK_LE(a, b) BASE_CHECK_OP(LE, <=, a, b, ::logging::DCheckIsOn())
#define DCHECK_LT(a, b) BASE_CHECK_OP(LT, <, a, b, ::logging::DCheckIsOn())
#define DCHECK_GE(a, b) BASE_CHECK_OP(GE, >=, a, b, ::logging::DCheckIsOn())
#define DCHECK_GT(a, b) BASE_CHECK_OP(GT, >, a, b, ::logging::DCheckIsOn())

#define NOTREACHED() DCHECK(false)

#endif  // BASE_LOGGING_H_
