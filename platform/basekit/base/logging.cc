/*
 * Builds log lines and delivers them to stderr, a log file or an installed handler. A LogMessage
 * writes its prefix on construction, collects streamed text, and delivers the finished line from
 * its destructor, so nothing is output while the object lives. Settings are process-wide atomics
 * read without a lock; the file descriptor alone is guarded by a mutex. A second route,
 * WriteLogLineWithoutWaiting, formats into a stack buffer and drops output rather than wait for a
 * reader or for the file lock.
 */
#include "base/logging.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace logging {

namespace {

std::atomic<uint32_t> g_logging_destination{LOG_DEFAULT};
std::atomic<int> g_min_log_level{LOG_INFO};
std::atomic<bool> g_dcheck_enabled{false};
std::atomic<LogMessageHandlerFunction> g_message_handler{nullptr};
std::atomic<LogAssertHandlerFunction> g_assert_handler{nullptr};

// One line is one write under this lock, so lines of several threads never interleave.
std::mutex& LogFileLock() {
  // Allocated once and never freed, so code that logs during static destruction still finds a live
  // mutex.
  static std::mutex* const lock = new std::mutex;
  return *lock;
}
int g_log_file = -1;  // Guarded by LogFileLock().

const char* SeverityName(LogSeverity severity) {
  static const char* const kNames[LOG_NUM_SEVERITIES] = {"INFO", "WARNING", "ERROR", "ERROR_REPORT",
                                                         "FATAL"};
  // Negative severities have no name here; FormatPrefix turns the null into a verbose level, so -2
  // prints as VERBOSE2.
  if (severity >= 0 && severity < LOG_NUM_SEVERITIES) return kNames[severity];
  return nullptr;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  const char* last = slash > backslash ? slash : backslash;
  return last ? last + 1 : path;
}

// "[MMDD/HHMMSS:SEVERITY:file.cc(line)] " into `buffer`, without allocating; its length (cut
// to fit).
size_t FormatPrefix(LogSeverity severity, const char* file, int line, char* buffer, size_t size) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char name[32];
  if (const char* known = SeverityName(severity))
    std::snprintf(name, sizeof(name), "%s", known);
  else
    std::snprintf(name, sizeof(name), "VERBOSE%d", -severity);
  const int length =
      std::snprintf(buffer, size, "[%02d%02d/%02d%02d%02d:%s:%s(%d)] ", local.tm_mon + 1,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, name,
                    BaseName(file), line);
  if (length < 0) return 0;
  // snprintf returns the length it wanted, not what it stored. With a size of 512 and a wanted
  // length of 600, the buffer holds 511 characters and a terminator, so 511 is the answer.
  return static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
}

// Writes to `fd` without ever waiting: a full pipe or a terminal that is held (flow control)
// takes what it can at once or nothing. The descriptor's own mode is shared with every
// process that has it (the shell, a test reading its output), so it is left alone: a pipe or
// a terminal gets a description of its own, opened non-blocking; a socket is written with
// MSG_DONTWAIT. Async-signal-safe.
void WriteWithoutWaiting(int fd, const char* data, size_t length) {
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  // A regular file has no reader to wait for, so the descriptor is used directly.
  if (S_ISREG(info.st_mode)) {
    [[maybe_unused]] const ssize_t ignored = write(fd, data, length);
    return;
  }
  if (S_ISSOCK(info.st_mode)) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
    [[maybe_unused]] const ssize_t ignored =
        send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    return;
  }
  char path[32] = "/proc/self/fd/";
  size_t end = std::strlen(path);
  char digits[12];
  size_t count = 0;
  // Digits come out lowest first and are copied back reversed: 12 is stored as '2', '1' and gives
  // "/proc/self/fd/12". The count == 0 test makes descriptor 0 yield one digit.
  for (unsigned value = static_cast<unsigned>(fd); count == 0 || value > 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  while (count > 0) path[end++] = digits[--count];
  path[end] = '\0';
  // Without a reader a FIFO refuses the open (ENXIO), so no write can raise SIGPIPE.
  const int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return;
  [[maybe_unused]] const ssize_t ignored = write(own, data, length);
  close(own);
}

// Continues after partial writes and retries when a signal interrupts; any other error drops the
// rest of the text. Unlike WriteWithoutWaiting, it may block.
void WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

bool InitLogging(const LoggingSettings& settings) {
  g_dcheck_enabled.store(settings.dcheck_state == ENABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS);
  uint32_t destination = settings.logging_dest;
  bool file_ok = true;
  {
    std::lock_guard<std::mutex> hold(LogFileLock());
    // A repeated call replaces the earlier file, so the old descriptor is closed first.
    if (g_log_file >= 0) {
      close(g_log_file);
      g_log_file = -1;
    }
    if (destination & LOG_TO_FILE) {
      if (settings.delete_old == DELETE_OLD_LOG_FILE) unlink(settings.log_file.c_str());
      g_log_file =
          settings.log_file.empty()
              ? -1
              : open(settings.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (g_log_file < 0) {
        file_ok = false;
        // When the file can't be opened, only its bit is cleared: the other destinations stay in
        // force and the caller learns of the failure from the false result.
        destination &= ~static_cast<uint32_t>(LOG_TO_FILE);
      }
    }
  }
  g_logging_destination.store(destination);
  return file_ok;
}

// Clears only the file bit, leaving other destinations on. Calling it with no file open is
// harmless.
void CloseLogFile() {
  std::lock_guard<std::mutex> hold(LogFileLock());
  if (g_log_file >= 0) close(g_log_file);
  g_log_file = -1;
  g_logging_destination.fetch_and(~static_cast<uint32_t>(LOG_TO_FILE));
}

void SetMinLogLevel(int level) { g_min_log_level.store(level < LOG_FATAL ? level : LOG_FATAL); }

int GetMinLogLevel() { return g_min_log_level.load(std::memory_order_relaxed); }

bool DCheckIsOn() {
#if defined(NDEBUG)
  // The setting from InitLogging counts only in NDEBUG builds; elsewhere the answer is fixed.
  return g_dcheck_enabled.load(std::memory_order_relaxed);
#else
  return true;
#endif
}

void SetLogMessageHandler(LogMessageHandlerFunction handler) { g_message_handler.store(handler); }

// True only when the whole line reached the log file; output to stderr doesn't count. If another
// thread holds the file lock, the file is skipped instead of waited for.
bool WriteLineInCrashedContext(const char* line, size_t length) {
  const uint32_t destination = g_logging_destination.load();
  if (destination & LOG_TO_SYSTEM_DEBUG_LOG) WriteWithoutWaiting(STDERR_FILENO, line, length);
  if (!(destination & LOG_TO_FILE) || !LogFileLock().try_lock()) return false;
  bool written = false;
  if (g_log_file >= 0) written = write(g_log_file, line, length) == static_cast<ssize_t>(length);
  LogFileLock().unlock();
  return written;
}

bool WriteLogLineWithoutWaiting(LogSeverity severity, const char* file, int line,
                                const char* message) {
  char text[1024];
  size_t length = FormatPrefix(severity, file, line, text, sizeof(text));
  // A prefix of 40 characters leaves 1024 - 1 - 40 = 983 for the message; longer text is cut, but
  // the newline always fits. No terminator is added, since the length travels with the buffer.
  const size_t room = sizeof(text) - 1 - length;  // one byte for the newline
  const size_t message_length = std::min(std::strlen(message), room);
  std::memcpy(text + length, message, message_length);
  length += message_length;
  text[length++] = '\n';
  return WriteLineInCrashedContext(text, length);
}

LogMessageHandlerFunction GetLogMessageHandler() { return g_message_handler.load(); }

void SetLogAssertHandler(LogAssertHandlerFunction handler) { g_assert_handler.store(handler); }

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : file_(file), line_(line), severity_(severity) {
  WritePrefix();
}

LogMessage::LogMessage(const char* file, int line, std::unique_ptr<std::string> failed_check)
    : file_(file), line_(line), severity_(LOG_DCHECK) {
  WritePrefix();
  // Streamed after WritePrefix has recorded message_start_, so handlers see this text as part of
  // the message.
  stream_ << "Check failed: " << *failed_check << ". ";
}

void LogMessage::WritePrefix() {
  char prefix[512];
  const size_t length = FormatPrefix(severity_, file_, line_, prefix, sizeof(prefix));
  stream_.write(prefix, static_cast<std::streamsize>(length));
  message_start_ = static_cast<size_t>(stream_.tellp());
}

LogMessage::~LogMessage() {
  stream_ << '\n';
  std::string line = stream_.str();

  LogMessageHandlerFunction handler = g_message_handler.load();
  // A handler that returns true has consumed the line, and neither stderr nor the file receives
  // it.
  if (!handler || !handler(severity_, file_, line_, message_start_, line)) {
    uint32_t destination = g_logging_destination.load();
    if (destination & LOG_TO_SYSTEM_DEBUG_LOG) WriteAll(STDERR_FILENO, line);
    if (destination & LOG_TO_FILE) {
      std::lock_guard<std::mutex> hold(LogFileLock());
      // The file may have been closed between reading the destination and taking the lock, so the
      // descriptor is checked again.
      if (g_log_file >= 0) WriteAll(g_log_file, line);
    }
  }

  // Runs after delivery, and even when the message handler consumed the line, so the fatal text is
  // out before the assert handler acts.
  if (severity_ == LOG_FATAL) {
    if (LogAssertHandlerFunction assert_handler = g_assert_handler.load()) assert_handler(line);
  }
}

ErrnoLogMessage::ErrnoLogMessage(const char* file, int line, LogSeverity severity, int error)
    : LogMessage(file, line, severity), error_(error) {}

// A derived destructor runs before its base's, so the error text joins the stream before
// ~LogMessage sends the line. ENOENT on Linux adds ": No such file or directory (2)".
ErrnoLogMessage::~ErrnoLogMessage() {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(error_, buffer, sizeof(buffer));
  stream() << ": " << text << " (" << error_ << ")";
}

}  // namespace logging
