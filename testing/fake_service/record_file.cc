/*
 * Opens the record for appending and writes each event as a line of JSON stamped with its name and
 * this process's id.
 */
#include "testing/fake_service/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "testing/peer_process/json_text.h"

namespace fake_service {

RecordFile::RecordFile(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {}

void RecordFile::Append(const std::string& event, Json::Value line) {
  // A null value, passed for events without details, becomes an empty object here.
  if (!line.isObject()) line = Json::Value(Json::objectValue);
  line["event"] = event;
  line["pid"] = static_cast<int>(::getpid());
  const std::string text = sorvetil::peer_process::ToJson(line) + "\n";
  // One write per line: appends of this size are whole.
  [[maybe_unused]] ssize_t written = ::write(fd_.get(), text.data(), text.size());
}

}  // namespace fake_service
