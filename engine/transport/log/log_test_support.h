// Helpers shared by the log's unit tests: a fixed clock, a temporary folder, file readers and a
// reader of the escapes that lines carry.
#ifndef ENGINE_TRANSPORT_LOG_LOG_TEST_SUPPORT_H_
#define ENGINE_TRANSPORT_LOG_LOG_TEST_SUPPORT_H_

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/transport/log/log_internal.h"

namespace ostrel {
namespace log_testing {

// A clock that shows whatever the test sets; 2 March 2016 14:03:21.000 to begin with.
class FixedLogClock {
 public:
  static void Install() {
    Set(2016, 3, 2, 14, 3, 21, 0);
    SetLogClockForTesting(&Read);
  }
  static void Set(int year, int month, int day, int hour, int minute, int second,
                  int millisecond) {
    now() = LogLocalTime{year, month, day, hour, minute, second, millisecond};
  }
  static void SetTimeOfDay(int hour, int minute, int second, int millisecond) {
    Set(2016, 3, 2, hour, minute, second, millisecond);
  }
  static bool Read(LogLocalTime* out) {
    *out = now();
    return true;
  }
  static bool Fail(LogLocalTime*) { return false; }

 private:
  static LogLocalTime& now() {
    static LogLocalTime value;
    return value;
  }
};

// A folder made with mkdtemp and removed with everything in it.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    char pattern[] = "/tmp/ostrel_log_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Names of the entries of a folder, sorted; empty when the folder is missing.
inline std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Splits file contents into lines at each CR LF; a trailing part without CR LF is returned as
// a line of its own, so a torn line shows up.
inline std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// `text` with the escapes of a line's message read back: a backslash followed by a backslash,
// r, n or t, or by x and two hex digits, becomes the byte it stands for; a backslash before
// anything else stays as it is.
inline std::string ReadLogEscapes(const std::string& text) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string read;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      read.push_back(text[i]);
      continue;
    }
    const char kind = text[i + 1];
    if (kind == '\\' || kind == 'r' || kind == 'n' || kind == 't') {
      read.push_back(kind == 'r' ? '\r' : kind == 'n' ? '\n' : kind == 't' ? '\t' : '\\');
      ++i;
    } else if (kind == 'x' && i + 3 < text.size() && hex(text[i + 2]) >= 0 &&
               hex(text[i + 3]) >= 0) {
      read.push_back(static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3])));
      i += 3;
    } else {
      read.push_back(text[i]);
    }
  }
  return read;
}

}  // namespace log_testing
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_LOG_TEST_SUPPORT_H_
