/*
 * Writes log lines to a numbered file and moves to the next number once the file has outgrown the
 * maximum. Open fixes the stamped base name; Write then checks the size, appends one line and
 * flushes it. Writers serialise on write_mutex_, while rotate_mutex_ covers the name and index, so
 * asking for the current name does not wait for a line being written.
 */
#include "engine/transport/log/file_logger.h"

#include <cstdio>
#include <cstring>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"

namespace ostrel {

namespace {

constexpr long long kBytesPerMiB = 1024 * 1024;

}  // namespace

FileLogger::FileLogger() = default;

FileLogger::~FileLogger() { Close(); }

int FileLogger::Open(const char* name) {
  std::string base_name;
  if (name != nullptr) {
    base_name = name;
    LogLocalTime now;
    if (ReadLogLocalTime(&now)) {
      char stamp[64];
      std::snprintf(stamp, sizeof(stamp), "_%04d_%02d_%02d_%02d_%02d_%02d", now.year, now.month,
                    now.day, now.hour, now.minute, now.second);
      base_name += stamp;
    }
  }

  std::lock_guard<std::mutex> write_lock(write_mutex_);
  std::lock_guard<std::mutex> rotate_lock(rotate_mutex_);
  base_name_ = std::move(base_name);
  // A null name gets this far too, so it closes a file opened earlier. index_ is kept: a second
  // Open continues at the number reached.
  if (file_.is_open()) file_.close();
  if (base_name_.empty()) return 0;
  return OpenCurrentIndexLocked();
}

int FileLogger::OpenCurrentIndexLocked() {
  std::string path = base_name_ + "_" + std::to_string(index_) + ".log";
  file_.clear();
  // Binary, so the line's own CR LF reaches the file unchanged; other processes (the uploader,
  // a viewer) may read the file while it is written.
  file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  return file_.is_open() ? 0 : -1;
}

int FileLogger::Write(const char* line) {
  if (line == nullptr) return 0;
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  if (!file_.is_open()) return 0;
  RotateIfNeededLocked();
  // The rotation may have closed the old file and failed to open the next.
  if (!file_.is_open()) return 0;
  size_t length = std::strlen(line);
  file_.write(line, static_cast<std::streamsize>(length));
  if (length == 0 || line[length - 1] != '\n') file_.write("\r\n", 2);
  file_.flush();
  return 0;
}

void FileLogger::RotateIfNeeded() {
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  RotateIfNeededLocked();
}

void FileLogger::RotateIfNeededLocked() {
  int max_size_mib = LogGetMaxLogSize();
  if (max_size_mib <= 0 || !file_.is_open()) return;
  std::streamoff position = file_.tellp();
  // A failed stream reports -1 and is left alone: there is nothing sensible to switch from.
  if (position < 0 || position <= max_size_mib * kBytesPerMiB) return;
  file_.close();
  std::lock_guard<std::mutex> rotate_lock(rotate_mutex_);
  // Advances even if the open below fails; file_ then stays closed and later writes return early
  // until Open is called again.
  ++index_;
  OpenCurrentIndexLocked();
}

std::string FileLogger::GetCurrentFileName() {
  std::lock_guard<std::mutex> rotate_lock(rotate_mutex_);
  // Both separators count, whatever the platform. The name survives Close, so it can still be
  // asked for afterwards.
  size_t separator = base_name_.find_last_of("/\\");
  std::string last_component =
      separator == std::string::npos ? base_name_ : base_name_.substr(separator + 1);
  return last_component + "_" + std::to_string(index_) + ".log";
}

void FileLogger::Close() {
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  if (file_.is_open()) file_.close();
}

void FileLogger::ResetForTesting() {
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  std::lock_guard<std::mutex> rotate_lock(rotate_mutex_);
  if (file_.is_open()) file_.close();
  file_.clear();
  base_name_.clear();
  index_ = 0;
}

}  // namespace ostrel
