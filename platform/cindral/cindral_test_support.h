// Helpers for the playback tests: running outside tools and reading what they wrote.
#ifndef PLATFORM_CINDRAL_CINDRAL_TEST_SUPPORT_H_
#define PLATFORM_CINDRAL_CINDRAL_TEST_SUPPORT_H_

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cindral {
namespace testing_support {

// Runs a shell command (bounded to two minutes) and returns what it wrote to stdout.
inline std::string RunCapture(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(("timeout 120 " + command).c_str(), "r");
  if (pipe == nullptr)
    return out;
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
    out.append(chunk, got);
  const int result = pclose(pipe);
  if (status != nullptr)
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>());
}

// ffprobe's value of one stream entry ("width", "sample_rate", ...) of the file's first stream.
inline std::string ProbeStream(const std::string& path, const std::string& entry) {
  std::string value = RunCapture("ffprobe -v error -select_streams 0 -show_entries stream=" +
                                 entry + " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
    value.pop_back();
  return value;
}

}  // namespace testing_support
}  // namespace cindral

#endif  // PLATFORM_CINDRAL_CINDRAL_TEST_SUPPORT_H_
