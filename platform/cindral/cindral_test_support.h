// Helpers for the playback tests: running outside tools and reading what they wrote.
#ifndef PLATFORM_CINDRAL_CINDRAL_TEST_SUPPORT_H_
#define PLATFORM_CINDRAL_CINDRAL_TEST_SUPPORT_H_

#include <string>

#include "testing/media_tools/outside_tool.h"

namespace cindral {
namespace testing_support {

using sorvetil::media_tools::ReadFileBytes;

// Runs a shell command (bounded to two minutes) and returns what it wrote to stdout.
inline std::string RunCapture(const std::string& command, int* status = nullptr) {
  return sorvetil::media_tools::RunCapture("timeout 120 " + command, status);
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
