// Test support: runs an outside tool (python3, jq) on a text and returns what it printed,
// so tests can let an independent implementation judge our output. Header-only and used by
// the unit tests alone.
#ifndef BASE_PROCESS_TOOL_OUTPUT_FOR_TESTING_H_
#define BASE_PROCESS_TOOL_OUTPUT_FOR_TESTING_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace base {
namespace testing {

// Writes `text` to a new file of the test's own and returns its path ("" on failure).
inline std::string WriteTempInput(const std::string& text) {
  char name[] = "/tmp/sorvetil_tool_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return std::string();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return name;
}

// Runs `command` with the path of a file holding `input` as its last argument and returns
// its standard output; `exit_status` gets the tool's exit status.
inline std::string RunToolOnInput(const std::string& command, const std::string& input,
                                  int* exit_status = nullptr) {
  std::string path = WriteTempInput(input);
  std::string out;
  FILE* pipe = popen((command + " '" + path + "' 2>/dev/null").c_str(), "r");
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else if (exit_status) {
    *exit_status = -1;
  }
  unlink(path.c_str());
  return out;
}

// Runs a python3 program (given as text) with the input file's path as sys.argv[1].
inline std::string RunPython(const std::string& program, const std::string& input,
                             int* exit_status = nullptr) {
  std::string script = WriteTempInput(program);
  std::string out = RunToolOnInput("python3 '" + script + "'", input, exit_status);
  unlink(script.c_str());
  return out;
}

// Whether the tool can be run. The setup script installs every tool the tests use, so a test
// that finds one missing fails with MissingToolText (a skip would count as a pass).
inline bool HaveTool(const char* name) {
  return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string MissingToolText(const std::string& name) {
  return name + " is not installed (scripts/setup installs it)";
}

}  // namespace testing
}  // namespace base

#endif  // BASE_PROCESS_TOOL_OUTPUT_FOR_TESTING_H_
