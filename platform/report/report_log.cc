/*
 * Appends report lines to a file by two routes that share one sequence counter and one lock.
 * Append takes a builder, lets it allocate, and retries interrupted writes. The crash route works
 * from a path copied earlier by PrepareForCrashedContext and builds its line with FixedLine in a
 * stack buffer, so without that earlier call it writes nothing.
 */
#include "platform/report/report_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace report {

namespace {

// Appends to a fixed buffer; what does not fit makes the whole line unusable.
class FixedLine {
 public:
  FixedLine(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  FixedLine& Raw(const char* text) {
    for (; *text; ++text) Put(*text);
    return *this;
  }
  FixedLine& Quoted(const char* text) {
    static const char kHex[] = "0123456789abcdef";
    Put('"');
    for (; *text; ++text) {
      const auto b = static_cast<unsigned char>(*text);
      if (b == '"' || b == '\\') {
        Put('\\');
        Put(*text);
      } else if (b < 0x20 || b == 0x7F) {
        Raw("\\u00");
        Put(kHex[b >> 4]);
        Put(kHex[b & 0xF]);
      } else {
        Put(*text);
      }
    }
    Put('"');
    return *this;
  }
  FixedLine& Number(std::int64_t value) {
    char digits[24];
    int count = 0;
    // Negating in unsigned arithmetic also covers the smallest int64, whose magnitude does not fit
    // in the signed type.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    // Digits come out lowest first, 120 as 0, 2, 1, and are put out in reverse; do-while makes
    // zero yield one digit.
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    if (value < 0) Put('-');
    while (count) Put(digits[--count]);
    return *this;
  }

  bool whole() const { return whole_; }
  std::size_t length() const { return length_; }

 private:
  void Put(char c) {
    if (length_ < capacity_)
      buffer_[length_++] = c;
    else
      whole_ = false;
  }

  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool whole_ = true;
};

}  // namespace

ReportLog& ReportLog::Get() {
  static ReportLog* log = new ReportLog();  // calls may come while the process exits
  return *log;
}

void ReportLog::Append(const std::function<std::string(std::int64_t sequence)>& build) {
  const char* path = std::getenv("SORVETIL_REPORT_LOG");
  if (!path || !*path)
    return;
  std::lock_guard<std::mutex> hold(lock_);
  // Numbering and writing under one lock keeps file order equal to number order. The number is
  // spent even if the open below fails, which leaves a gap.
  const std::string line = build(++sequence_);
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return;  // a report that cannot be written is dropped; the caller never knows
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void ReportLog::PrepareForCrashedContext() {
  std::lock_guard<std::mutex> hold(lock_);
  const char* path = std::getenv("SORVETIL_REPORT_LOG");
  crash_destination_[0] = '\0';
  // A path of 4096 bytes or more has no room for its terminator; the destination then stays empty
  // and the crash route returns false.
  if (path && std::strlen(path) < sizeof(crash_destination_))
    std::strcpy(crash_destination_, path);
}

bool ReportLog::AppendInCrashedContext(const char* call, const char* name, const char* value) {
  if (!crash_destination_[0] || !lock_.try_lock())
    return false;
  char buffer[8192];
  FixedLine line(buffer, sizeof(buffer));
  line.Raw("{\"call\":").Quoted(call).Raw(",\"seq\":").Number(++sequence_);
  line.Raw(",\"pid\":").Number(::getpid()).Raw(",").Quoted(name).Raw(":").Quoted(value).Raw("}\n");
  bool written = false;
  // A line that overflowed the buffer is dropped whole, so the file gets no cut-off JSON; its
  // sequence number stays used.
  if (line.whole()) {
    const int fd = ::open(crash_destination_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      written = ::write(fd, buffer, line.length()) == static_cast<ssize_t>(line.length());
      ::close(fd);
    }
  }
  lock_.unlock();
  return written;
}

}  // namespace report
