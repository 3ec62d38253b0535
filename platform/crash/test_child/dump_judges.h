// Test support: the outside judges of a dump file (llvm's obj2yaml through
// summarize_dump.py, and lldb), and the reading of the child's dump events.
//
// The tools read the dump itself, not an input file: the command given to RunToolOnInput
// ends in a shell comment, which leaves out the empty input file it appends.
#ifndef PLATFORM_CRASH_TEST_CHILD_DUMP_JUDGES_H_
#define PLATFORM_CRASH_TEST_CHILD_DUMP_JUDGES_H_

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/process/tool_output_for_testing.h"

namespace crash {
namespace testing {

// The facts summarize_dump.py printed: each key with its values, in order ("module" and the
// like repeat). An "obj2yaml_error" key means obj2yaml could not read the file.
class DumpSummary {
 public:
  explicit DumpSummary(const std::string& dump_path) {
    int status = -1;
    const std::string out = base::testing::RunToolOnInput(
        std::string("python3 '") + CRASH_SUMMARIZE_DUMP + "' '" + dump_path + "' 2>/dev/null #", "",
        &status);
    parsed_ = status == 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const auto space = line.find(' ');
      facts_[line.substr(0, space)].push_back(space == std::string::npos ? ""
                                                                        : line.substr(space + 1));
    }
  }

  bool parsed() const { return parsed_; }
  // The first value of `key`, "<none>" when it was not printed.
  std::string Get(const std::string& key) const {
    const auto found = facts_.find(key);
    return found == facts_.end() || found->second.empty() ? "<none>" : found->second[0];
  }
  std::vector<std::string> All(const std::string& key) const {
    const auto found = facts_.find(key);
    return found == facts_.end() ? std::vector<std::string>() : found->second;
  }

 private:
  bool parsed_ = false;
  std::map<std::string, std::vector<std::string>> facts_;
};

// What lldb 14 prints for `commands` run on the dump as a core file.
inline std::string RunLldb(const std::string& dump_path, const std::vector<std::string>& commands) {
  std::string command = "lldb-14 --batch";
  for (const std::string& c : commands)
    command += " -o '" + c + "'";
  command += " -c";
  return base::testing::RunToolOnInput(command + " '" + dump_path + "' 2>/dev/null #", "");
}

// A dump event of the child, "dump <id> succeeded=<0|1> code=... flags=... address=...
// tid=...", as key/value pairs; the id under "id".
inline std::map<std::string, std::string> ParseDumpEvent(const std::string& event) {
  std::map<std::string, std::string> fields;
  std::istringstream words(event);
  std::string word;
  words >> word;  // "dump"
  words >> fields["id"];
  while (words >> word) {
    const auto equals = word.find('=');
    if (equals != std::string::npos)
      fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return fields;
}

}  // namespace testing
}  // namespace crash

#endif  // PLATFORM_CRASH_TEST_CHILD_DUMP_JUDGES_H_
