// Running an outside tool (ffmpeg, ffprobe, gst-launch-1.0, python3) from a test and reading
// what it wrote. Header-only on purpose: the engine's own test binaries use it too, and those
// must not link a library that is built on the engine.
#ifndef TESTING_MEDIA_TOOLS_OUTSIDE_TOOL_H_
#define TESTING_MEDIA_TOOLS_OUTSIDE_TOOL_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace sorvetil::media_tools {

// Whether `program` is an executable in a folder of PATH. The setup script installs every tool
// the tests use, so a test that finds one missing fails (a skip would pass unnoticed).
inline bool ToolInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    const std::string candidate = folders.substr(start, colon - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = colon + 1;
  }
  return false;
}

// The text a test fails with when an outside tool is missing.
inline std::string MissingToolText(const std::string& program) {
  return program + " is not installed (scripts/setup installs it)";
}

// Standard output of a shell command; `status` gets its exit status when given (-1 when the
// command could not start or did not exit normally). Bounding the time is the caller's part.
inline std::string RunCapture(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr)
      *status = -1;
    return out;
  }
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
    out.append(chunk, got);
  const int result = pclose(pipe);
  if (status != nullptr)
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                              std::istreambuf_iterator<char>());
}

// The hash column of ffmpeg's framemd5 output, one entry per frame. The time columns are left
// out: they depend on the container's clock, not on the pictures.
inline std::vector<std::string> FrameHashes(const std::string& framemd5_output) {
  std::vector<std::string> hashes;
  std::istringstream lines(framemd5_output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos)
      continue;
    size_t begin = comma + 1;
    while (begin < line.size() && line[begin] == ' ')
      ++begin;
    hashes.push_back(line.substr(begin));
  }
  return hashes;
}

}  // namespace sorvetil::media_tools

#endif  // TESTING_MEDIA_TOOLS_OUTSIDE_TOOL_H_
