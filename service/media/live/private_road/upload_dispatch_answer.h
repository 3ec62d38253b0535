// Reads the upload-address service's answer: the HTTP status and the JSON body become either
// the publish parameters or the failures to report, in order. Every field of the body is
// checked for its type and form before use: a bad answer is a failure, never an address made
// up from it.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_UPLOAD_DISPATCH_ANSWER_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_UPLOAD_DISPATCH_ANSWER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/media/base/live_params.h"
#include "service/media/live/private_road/publish_params.h"

namespace media {

// Upload statuses of the resolver.
inline constexpr uint16_t kUploadStatusDispatchFailed = 1003;
inline constexpr uint16_t kUploadStatusDispatchParseFailed = 1004;
inline constexpr char kDispatchFailedText[] = "handle vuridiro server address request failed!";
inline constexpr char kDispatchParseFailedText[] = "qapi2.0 upload address parsed failed!";
inline constexpr char kDispatchDataParseFailedText[] =
    "qapi2.0 upload address data parsed failed!";

// Report events of the resolver's failures.
inline constexpr int32_t kReportEventAnswerUnreadable = 3;
inline constexpr int32_t kReportEventAnswerWithoutData = 4;
inline constexpr int32_t kReportEventDispatchFailed = 5;

struct DispatchFailure {
  uint16_t code = 0;
  std::string text;
  int32_t report_event = 0;
};

struct DispatchAnswer {
  // Set exactly when `failures` is empty.
  std::optional<PublishParams> params;
  std::vector<DispatchFailure> failures;
};

// `kept` receives the answer's stream id and stream number on success only.
DispatchAnswer ReadUploadDispatchAnswer(int status_code, const std::string& body,
                                        LiveParams* kept);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_UPLOAD_DISPATCH_ANSWER_H_
