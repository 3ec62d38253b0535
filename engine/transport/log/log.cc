#include "engine/transport/log/log.h"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/transport/log/file_logger.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/reporter.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {

namespace {

constexpr char kDefaultSdkVersion[] = "1.10.10";
constexpr char kLineHeaderFormat[] = "[sdk_version %s] [os_version %s] %02d:%02d:%02d.%03d %s [%s:%d] ";
constexpr char kCindralPrefix[] = "[CINDRAL] ";
// Longest caller format used for one line, and longest prefixed format of the outside engine.
constexpr size_t kMaxFormatLength = 1021;
constexpr size_t kMaxCindralFormatLength = 1023;
// Buffer sizes of the log directory, the file names and the directory probe (with the NUL).
constexpr size_t kDirectoryBufferSize = 256;
constexpr size_t kFileNameBufferSize = 256;
constexpr size_t kProbePathBufferSize = 128;

// Values every logging thread reads. Constant-initialised and trivially destructible, so they
// are usable from the first static constructor to the last static destructor of the process.
std::atomic<int> g_level{kLogInf};
std::atomic<bool> g_remote_level_control{true};
// Serialises the two writers of g_level, so a server level can never land after LogSetLevel
// has taken level control away from the server.
std::mutex g_level_write_mutex;
std::atomic<int> g_max_size_mib{1};
std::atomic<LogSink> g_sink{&log_to_console};
std::atomic<bool> g_console{false};
std::atomic<bool> g_configured{false};

// The texts and the two files. Built once and never destroyed, so a thread that logs while
// the process unloads finds closed loggers rather than destroyed ones.
struct LogTextsAndFiles {
  std::mutex text_mutex;
  std::string directory;                          // guarded by text_mutex
  std::string sdk_version = kDefaultSdkVersion;   // guarded by text_mutex
  std::string os_version;                         // guarded by text_mutex; detected when empty
  std::string webrtc_version;                     // guarded by text_mutex
  FileLogger main_logger;
  FileLogger trace_logger;
};

LogTextsAndFiles& Shared() {
  static LogTextsAndFiles* shared = new LogTextsAndFiles();
  return *shared;
}

// Builds the shared state when the library loads and closes the files when it unloads. The
// shared library stops its Reporter at unload too; stopping here as well makes sure it has
// joined before the files close, whichever of the two lifetime objects ends first.
class LogFilesLifetime {
 public:
  LogFilesLifetime() { Shared(); }
  ~LogFilesLifetime() {
    StopProcessReporter();
    Shared().main_logger.Close();
    Shared().trace_logger.Close();
  }
};

LogFilesLifetime g_log_files_lifetime;

std::string DetectOsVersion() {
  struct utsname name;
  if (uname(&name) != 0) return "Unknown System";
  return std::string(name.sysname) + " " + name.release;
}

// Needs text_mutex held.
const char* OsVersionLocked(LogTextsAndFiles& shared) {
  if (shared.os_version.empty()) shared.os_version = DetectOsVersion();
  return shared.os_version.c_str();
}

const char* ShortenSourcePath(const char* path) {
  if (path == nullptr) return path;
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  const char* last = slash;
  if (backslash != nullptr && (last == nullptr || backslash > last)) last = backslash;
  return last != nullptr ? last + 1 : path;
}

// Length of the conversion directive starting at `directive` (a '%'), or 0 when the text ends
// before its conversion character.
size_t ConversionLength(const char* directive, size_t available) {
  size_t i = 1;
  auto skip = [&](const char* set) {
    while (i < available && std::strchr(set, directive[i]) != nullptr) ++i;
  };
  skip("0123456789");
  if (i < available && directive[i] == '$') ++i;  // positional argument
  skip("-+ #0'");
  skip("0123456789*");
  if (i < available && directive[i] == '.') {
    ++i;
    skip("0123456789*");
  }
  skip("hlLqjzt");
  return i < available ? i + 1 : 0;
}

// Ends `text` (its first `length` characters) before a conversion directive that it leaves
// unfinished, since expanding a dangling "%" or "%l" is undefined.
void EndBeforeUnfinishedDirective(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '%') continue;
    size_t spec_length = ConversionLength(text + i, length - i);
    if (spec_length == 0) {
      length = i;
      break;
    }
    i += spec_length - 1;
  }
  text[length] = '\0';
}

// The format to use when at most `max_length` characters of `format` may be used: `format`
// itself when it is short enough, otherwise its cut copy in `out` (room for max_length + 1),
// without a directive that the cut left unfinished.
const char* CutFormat(const char* format, size_t max_length, char* out) {
  size_t length = strnlen(format, max_length + 1);
  if (length <= max_length) return format;
  std::memcpy(out, format, max_length);
  EndBeforeUnfinishedDirective(out, max_length);
  return out;
}

// The format as one line uses it: cut as CutFormat cuts it, and without the line end that a
// caller may close it with, since every line gets its CR LF from the writer.
const char* LineFormat(const char* format, size_t max_length, char* out) {
  const char* cut = CutFormat(format, max_length, out);
  const size_t length = std::strlen(cut);
  size_t kept = length;
  while (kept > 0 && (cut[kept - 1] == '\n' || cut[kept - 1] == '\r')) --kept;
  if (kept == length) return cut;
  if (cut != out) std::memcpy(out, cut, kept);
  EndBeforeUnfinishedDirective(out, kept);
  return out;
}

// The escape of one byte of a message, written into `out` (room for 4); its length, 0 for a
// byte that stands for itself.
size_t EscapeLogByte(unsigned char byte, char* out) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out[0] = '\\';
  switch (byte) {
    case '\\':
      out[1] = '\\';
      return 2;
    case '\r':
      out[1] = 'r';
      return 2;
    case '\n':
      out[1] = 'n';
      return 2;
    case '\t':
      out[1] = 't';
      return 2;
    default:
      break;
  }
  if (byte >= 0x20 && byte != 0x7f) return 0;
  out[1] = 'x';
  out[2] = kHexDigits[byte >> 4];
  out[3] = kHexDigits[byte & 0xf];
  return 4;
}

// Appends as much of `text` as fits before `limit`, with its control characters and
// backslashes escaped (an escape goes in whole or not at all), so that a text from outside --
// an answer, a URL, a host name -- can neither end the line nor pass for one that the engine
// wrote.
void AppendEscaped(char* buffer, size_t* length, size_t limit, const char* text,
                   size_t text_length) {
  for (size_t i = 0; i < text_length && *length < limit; ++i) {
    char escape[4];
    size_t escape_length = EscapeLogByte(static_cast<unsigned char>(text[i]), escape);
    if (escape_length == 0) {
      buffer[(*length)++] = text[i];
      continue;
    }
    if (limit - *length < escape_length) break;
    std::memcpy(buffer + *length, escape, escape_length);
    *length += escape_length;
  }
}

// Appends as much of `text` as fits before `limit`.
void AppendCut(char* buffer, size_t* length, size_t limit, const char* text, size_t text_length) {
  size_t count = std::min(text_length, limit - *length);
  std::memcpy(buffer + *length, text, count);
  *length += count;
}

void WriteLine(FileLogger& logger, int level, const char* source_path, int line,
               const char* format, va_list args) {
  const char* file_name = ShortenSourcePath(source_path);
  char buffer[kLogLineBufferSize];
  get_log_str(buffer, sizeof(buffer), level, file_name, line, format, args);
  g_sink.load(std::memory_order_acquire)(level, file_name, line, format, buffer);
  logger.Write(buffer);
}

// Creates and removes "test.test" in the directory. A probe path that does not fit its buffer
// is not tried: the cut path would name some other file, which the probe would then replace
// and delete.
bool TestDirWritable(const char* directory) {
  char path[kProbePathBufferSize];
  int length = std::snprintf(path, sizeof(path), "%s/test.test", directory);
  if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  std::fclose(file);
  std::remove(path);
  return true;
}

void OpenLogger(FileLogger& logger, const char* directory, const char* prefix) {
  char name[kFileNameBufferSize];
  std::snprintf(name, sizeof(name), "%s/%s", directory, prefix);
  logger.Open(name);
}

}  // namespace

void LogSetCallback(LogSink sink, const char* directory, PlayerType /*player_type*/) {
  if (g_configured.exchange(true)) return;
  g_sink.store(sink != nullptr ? sink : &log_to_console, std::memory_order_release);
  if (directory == nullptr || directory[0] == '\0') return;

  char cut_directory[kDirectoryBufferSize];
  std::snprintf(cut_directory, sizeof(cut_directory), "%s", directory);
  size_t length = std::strlen(cut_directory);
  if (cut_directory[length - 1] == '/' || cut_directory[length - 1] == '\\') {
    cut_directory[length - 1] = '\0';
  }
  TestDirWritable(cut_directory);

  LogTextsAndFiles& shared = Shared();
  {
    std::lock_guard<std::mutex> lock(shared.text_mutex);
    shared.directory = cut_directory;
  }
  if (g_level.load() == kLogNon) return;
  OpenLogger(shared.main_logger, cut_directory, "ostrtp");
  OpenLogger(shared.trace_logger, cut_directory, "ostrtp_trace");
}

void LogPrintf(int level, const char* source_path, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(Shared().main_logger, level, source_path, line, format, args);
  va_end(args);
}

void LogRtpTracePrintf(int level, const char* source_path, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(Shared().trace_logger, level, source_path, line, format, args);
  va_end(args);
}

void LogCindralPrintf(int level, const char* source_path, int line, const char* format,
                      va_list args) {
  // A line below the current level goes nowhere; deciding that before formatting gives the
  // same result at less cost.
  if (level < g_level.load(std::memory_order_relaxed)) return;

  char prefixed_format[kMaxCindralFormatLength + 1];
  constexpr size_t kPrefixLength = sizeof(kCindralPrefix) - 1;
  std::memcpy(prefixed_format, kCindralPrefix, kPrefixLength);
  char cut_format[kMaxCindralFormatLength + 1];
  const char* own_format =
      CutFormat(format, kMaxCindralFormatLength - kPrefixLength, cut_format);
  const size_t own_length =
      strnlen(own_format, sizeof(prefixed_format) - kPrefixLength - 1);
  std::memcpy(prefixed_format + kPrefixLength, own_format, own_length);
  prefixed_format[kPrefixLength + own_length] = '\0';

  // The outside engine's own path stays whole in the line; the sink gets the short name.
  char buffer[kLogLineBufferSize];
  get_log_str(buffer, sizeof(buffer), level, source_path, line, prefixed_format, args);

  LogTextsAndFiles& shared = Shared();
  bool to_main = level == kLogTrc || level >= kLogDbg;
  g_sink.load(std::memory_order_acquire)(level, ShortenSourcePath(source_path), line,
                                         prefixed_format, buffer);
  (to_main ? shared.main_logger : shared.trace_logger).Write(buffer);
}

int get_log_str(char* buffer, int buffer_size, int level, const char* file_name, int line,
                const char* format, va_list args) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  buffer[buffer_size - 1] = '\0';
  buffer[0] = '\0';
  if (buffer_size < 3) return 0;  // no room for the CR LF that ends every line
  const size_t line_limit = static_cast<size_t>(buffer_size) - 1;
  const size_t text_limit = line_limit - 2;  // what may precede the CR LF

  LogLocalTime now;
  if (!ReadLogLocalTime(&now)) now = LogLocalTime();
  int header_length;
  {
    LogTextsAndFiles& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.text_mutex);
    header_length = std::snprintf(buffer, buffer_size, kLineHeaderFormat,
                                  shared.sdk_version.c_str(), OsVersionLocked(shared), now.hour,
                                  now.minute, now.second, now.millisecond,
                                  log_level2str(level), file_name, line);
  }
  if (header_length <= 0) return 0;
  size_t length = std::min(static_cast<size_t>(header_length), text_limit);

  // The message is expanded apart and then escaped into the line: what the arguments bring
  // in is text from anywhere.
  char cut_format[kMaxFormatLength + 1];
  char message[kLogLineBufferSize];
  const size_t message_room = std::min(sizeof(message), text_limit - length + 1);
  int message_length = std::vsnprintf(message, message_room,
                                      LineFormat(format, kMaxFormatLength, cut_format), args);
  if (message_length > 0) {
    AppendEscaped(buffer, &length, text_limit, message,
                  std::min(static_cast<size_t>(message_length), message_room - 1));
  }

  char device_id[kMaxDeviceIdLength + 1];
  size_t device_id_length = CopyDeviceId(device_id, sizeof(device_id));
  if (device_id_length > 0) {
    constexpr char kDeviceIdTag[] = " deviceid ";
    AppendCut(buffer, &length, text_limit, kDeviceIdTag, sizeof(kDeviceIdTag) - 1);
    AppendEscaped(buffer, &length, text_limit, device_id, device_id_length);
  }
  buffer[length++] = '\r';
  buffer[length++] = '\n';
  buffer[length] = '\0';
  return static_cast<int>(length);
}

void log_to_console(int /*level*/, const char* /*file*/, int /*line*/, const char* /*format*/,
                    const char* formatted) {
  if (g_console.load(std::memory_order_relaxed)) std::fputs(formatted, stdout);
}

const char* log_level2str(int level) {
  switch (level) {
    case kLogTrc:
      return "TRC";
    case kLogRtp:
      return "RTP";
    case kLogRtcp:
      return "RTCP";
    case kLogRecover:
      return "RECOVER";
    case kLogDbg:
      return "DBG";
    case kLogInf:
      return "INF";
    case kLogWrn:
      return "WRN";
    case kLogErr:
      return "ERR";
    case kLogNon:
      return "NON";
  }
  return "UNDEFINED";
}

void LogSetLevel(LogLevel level) {
  std::lock_guard<std::mutex> lock(g_level_write_mutex);
  g_remote_level_control.store(false);
  g_level.store(level);
}

LogLevel LogGetLevel() { return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed)); }

bool LogRemoteLevelControlEnabled() { return g_remote_level_control.load(); }

void LogSetRemoteLevel(LogLevel level) {
  std::lock_guard<std::mutex> lock(g_level_write_mutex);
  if (g_remote_level_control.load()) g_level.store(level);
}

void LogSetMaxLogSize(int size_mib) { g_max_size_mib.store(std::min(size_mib, 2)); }

int LogGetMaxLogSize() { return g_max_size_mib.load(std::memory_order_relaxed); }

const char* LogGetFilePath() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return shared.directory.c_str();
}

void SetIsTologConsole(bool on) { g_console.store(on); }

bool GetIsTologConsole() { return g_console.load(); }

void LogSetSdkVersion(const char* text) {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  shared.sdk_version = text;
}

const char* LogGetSdkVersion() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return shared.sdk_version.c_str();
}

void LogSetOsVersion(const char* text) {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  shared.os_version = text;
}

const char* LogGetOsVersion() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return OsVersionLocked(shared);
}

void LogSetWebrtcVersion(const char* text) {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  shared.webrtc_version = text;
}

const char* LogGetWebrtcVersion() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return shared.webrtc_version.c_str();
}

std::string CopyLogFilePath() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return shared.directory;
}

std::string CopySdkVersion() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return shared.sdk_version;
}

std::string CopyOsVersion() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return OsVersionLocked(shared);
}

std::string CopyWebrtcVersion() {
  LogTextsAndFiles& shared = Shared();
  std::lock_guard<std::mutex> lock(shared.text_mutex);
  return shared.webrtc_version;
}

void LogMobileInfor(const char* /*a*/, const char* /*b*/, const char* /*c*/, const char* /*d*/,
                    const char* /*e*/) {}

std::string GetCurrentMainLogFileName() { return Shared().main_logger.GetCurrentFileName(); }

std::string GetCurrentTraceLogFileName() { return Shared().trace_logger.GetCurrentFileName(); }

void ResetLogStateForTesting() {
  LogTextsAndFiles& shared = Shared();
  shared.main_logger.ResetForTesting();
  shared.trace_logger.ResetForTesting();
  {
    std::lock_guard<std::mutex> lock(shared.text_mutex);
    shared.directory.clear();
    shared.sdk_version = kDefaultSdkVersion;
    shared.os_version.clear();
    shared.webrtc_version.clear();
  }
  {
    std::lock_guard<std::mutex> lock(g_level_write_mutex);
    g_level.store(kLogInf);
    g_remote_level_control.store(true);
  }
  g_max_size_mib.store(1);
  g_sink.store(&log_to_console);
  g_console.store(false);
  g_configured.store(false);
  SetLogClockForTesting(nullptr);
}

}  // namespace ostrel
