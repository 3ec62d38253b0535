// The media controller's records for the report library: an event record when a command of
// the page fails, and the device record of the camera when publishing by alias starts.
#ifndef SERVICE_CONTENT_CONTROLLOR_REPORTS_H_
#define SERVICE_CONTENT_CONTROLLOR_REPORTS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

// Event codes of ReportCommandFailure.
enum CommandFailure : int32_t {
  kDeviceFailure = 0,    // pairs "video" and "audio"
  kStartLiveRejected = 1,  // pair "startlive_json"
  kSetInfoRejected = 2,    // pair "setinfo_json"
};

// An event record (kind 3) with `code`; a pair goes in only when its key and value are both
// non-empty, flagged and in the error-information group.
void ReportCommandFailure(CommandFailure code,
                          const std::vector<std::pair<std::string, std::string>>& pairs);

// A device record (kind 1): the camera's name and, when it has one, the Base64 of its id.
void ReportCamera(const std::string& name, const std::string& id);

}  // namespace content

#endif  // SERVICE_CONTENT_CONTROLLOR_REPORTS_H_
