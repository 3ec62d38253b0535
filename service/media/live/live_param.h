// The engine's publish record as the RTP sender fills it. The page's app id and upload token
// are not used on this road: the record carries the fixed app id and the deployment's default
// upload token.
#ifndef SERVICE_MEDIA_LIVE_LIVE_PARAM_H_
#define SERVICE_MEDIA_LIVE_LIVE_PARAM_H_

#include <cstdint>
#include <string>

#include "engine/sessions/superlogic/rtp_windows_sender.h"

namespace media {

inline constexpr char kLiveAppId[] = "101";

// The device id of the record: the part of the stream name between its last two '_' (each
// taken only where it is not the first character), '_' and the adapter's address text.
std::string LiveDeviceId(const std::string& stream_name, const std::string& adapter_address);

// The engine's bit rate for `bit_rate_kbps`: kbit/s x 1024.
int LiveParamBitRate(int32_t bit_rate_kbps);

// `bit_rate_kbps` of the last video header (0 before one arrived) goes in as kbit/s x 1024.
OstRtpLiveParam MakeLiveParam(const std::string& stream_name, int32_t bit_rate_kbps,
                              const std::string& live_api_host, const std::string& upload_token,
                              const std::string& adapter_address);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_LIVE_PARAM_H_
