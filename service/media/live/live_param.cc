#include "service/media/live/live_param.h"

#include "service/media/player/player_param.h"

namespace media {

namespace {

// The text before the last '_' when that '_' is not the first character; else the text whole.
std::string BeforeLastUnderscore(const std::string& text) {
  const size_t p = text.rfind('_');
  return p != std::string::npos && p > 0 ? text.substr(0, p) : text;
}

// The text after the last '_' when that '_' is not the first character; else the text whole.
std::string AfterLastUnderscore(const std::string& text) {
  const size_t q = text.rfind('_');
  return q != std::string::npos && q > 0 ? text.substr(q + 1) : text;
}

}  // namespace

std::string LiveDeviceId(const std::string& stream_name, const std::string& adapter_address) {
  return AfterLastUnderscore(BeforeLastUnderscore(stream_name)) + "_" + adapter_address;
}

int LiveParamBitRate(int32_t bit_rate_kbps) {
  return static_cast<int>(static_cast<int64_t>(bit_rate_kbps) * 1024);
}

OstRtpLiveParam MakeLiveParam(const std::string& stream_name, int32_t bit_rate_kbps,
                              const std::string& live_api_host, const std::string& upload_token,
                              const std::string& adapter_address) {
  OstRtpLiveParam param{};
  CopyCut(param.app_id, kLiveAppId);
  CopyCut(param.token, upload_token);
  CopyCut(param.alias, stream_name);
  CopyCut(param.qapi_url, live_api_host);
  CopyCut(param.device_id, LiveDeviceId(stream_name, adapter_address));
  param.bitrate = LiveParamBitRate(bit_rate_kbps);
  param.qapi_version = 0;
  return param;
}

}  // namespace media
