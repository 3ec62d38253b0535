// The encoders' fault events, as event records (kind 3) to the report library.
#ifndef SERVICE_MEDIA_ENCODER_ENCODER_REPORT_H_
#define SERVICE_MEDIA_ENCODER_ENCODER_REPORT_H_

#include <cstdint>

namespace media {

// Codes of the service's own encoders.
inline constexpr int32_t kEventAacOpenFailed = 10;
inline constexpr int32_t kEventAacConfigurationRefused = 11;
inline constexpr int32_t kEventX264OpenFailed = 12;
inline constexpr int32_t kEventX264HeadersFailed = 13;
inline constexpr int32_t kEventX264EncodeFailed = 14;
// The engine library's encoders reuse the open codes, marked as the RTP road's.
inline constexpr int32_t kEventRtpAudioCodecFailed = 10;
inline constexpr int32_t kEventRtpVideoCodecFailed = 12;

void ReportEncoderEvent(int32_t code);
// With the one text entry that names the road: group strErrorInfo, "protocol" = "rtp".
void ReportRtpEncoderEvent(int32_t code);

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_ENCODER_REPORT_H_
