// Points the report library stand-in at a fresh log file for one test and reads back the
// calls it recorded, one JSON object per line.
#ifndef SERVICE_MEDIA_BASE_TEST_REPORT_CALLS_H_
#define SERVICE_MEDIA_BASE_TEST_REPORT_CALLS_H_

#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/json/json_reader.h"
#include "base/json/values.h"

namespace media {
namespace test {

class ScopedReportCalls {
 public:
  ScopedReportCalls() {
    if (folder_.CreateUniqueTempDir())
      log_ = folder_.GetPath().Append("report.jsonl");
    ::setenv("SORVETIL_REPORT_LOG", log_.value().c_str(), 1);
  }
  ~ScopedReportCalls() { ::unsetenv("SORVETIL_REPORT_LOG"); }
  ScopedReportCalls(const ScopedReportCalls&) = delete;
  ScopedReportCalls& operator=(const ScopedReportCalls&) = delete;

  // The recorded calls named `call` ("DURavozu::SetReportLocalLog"), in order. A line that is
  // not a JSON object is kept as a null entry, so a broken line fails the caller's count.
  std::vector<std::unique_ptr<base::DictionaryValue>> Calls(const std::string& call) const {
    std::vector<std::unique_ptr<base::DictionaryValue>> found;
    std::string contents;
    base::ReadFileToString(log_, &contents);
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
      std::unique_ptr<base::Value> value = base::JSONReader::Read(line);
      base::DictionaryValue* object = nullptr;
      if (!value || !value->GetAsDictionary(&object)) {
        found.push_back(nullptr);
        continue;
      }
      std::string name;
      if (object->GetString("call", &name) && name == call)
        found.push_back(object->DeepCopyDictionary());
    }
    return found;
  }

 private:
  base::ScopedTempDir folder_;
  base::FilePath log_;
};

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_BASE_TEST_REPORT_CALLS_H_
