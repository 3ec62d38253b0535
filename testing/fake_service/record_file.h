// The fake service's record: one JSON object a line, appended with one write each, so the
// lines of several fake services started one after the other never mix and a killed one
// leaves whole lines.
#ifndef TESTING_FAKE_SERVICE_RECORD_FILE_H_
#define TESTING_FAKE_SERVICE_RECORD_FILE_H_

#include <string>

#include "json/json.h"
#include "platform/winstub/scoped_fd.h"

namespace fake_service {

class RecordFile {
 public:
  // Every line carries "pid": this process's id.
  explicit RecordFile(const std::string& path);
  bool is_open() const { return fd_.is_valid(); }
  void Append(const std::string& event, Json::Value line);

 private:
  winstub::ScopedFd fd_;
};

}  // namespace fake_service

#endif  // TESTING_FAKE_SERVICE_RECORD_FILE_H_
