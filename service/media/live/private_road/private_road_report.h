// The private road's event records (kind 3) to the report library. Texts that come from the
// upload-address service are quoted with their upload token blanked.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_ROAD_REPORT_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_ROAD_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>

namespace media {

// Events of the stream-state answer and the transport.
inline constexpr int32_t kReportEventInvalidStreamId = 8;
inline constexpr int32_t kReportEventInvalidUploadToken = 9;
inline constexpr int32_t kReportEventConnectFailed = 15;
inline constexpr int32_t kReportEventWriteFailed = 16;
inline constexpr int32_t kReportEventWriteCompletionFailed = 17;
inline constexpr int32_t kReportEventReadFailed = 18;
inline constexpr int32_t kReportEventReadCompletionFailed = 19;

// text "response" = the body (token blanked), integer "code" = the HTTP status.
void ReportDispatchFailure(int32_t event, int status_code, const std::string& blanked_body);
// integer "result" = the state; texts "streamid" and "localstreamid" (event 8 only).
void ReportStreamRefused(int32_t event, int32_t state, const std::string* received_id,
                         const std::string* local_id);
// integer "result" = the net error; "peeraddr" and "localaddr" when the socket knew them.
void ReportTransportError(int32_t event, int32_t net_error,
                          const std::optional<std::string>& peer_address,
                          const std::optional<std::string>& local_address);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_ROAD_REPORT_H_
