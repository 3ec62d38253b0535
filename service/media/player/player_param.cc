/*
 * Builds the play record from the page's texts: each passes through CopyCut into a fixed field,
 * after the app id and token have been replaced by their defaults where they are null or empty.
 */
#include "service/media/player/player_param.h"

#include "service/media/deployment_settings.h"

namespace media {

namespace {

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

OstRtpPlayerParam MakePlayerParam(const std::string& alias, const char* token,
                                  const char* app_id, const std::string& live_api_host,
                                  const std::string& device_id) {
  // The braces zero the whole record, so fields not filled below are 0 too.
  OstRtpPlayerParam param{};
  CopyCut(param.alias, alias);
  CopyCut(param.app_id, HasText(app_id) ? std::string(app_id) : kDefaultPlayerAppId);
  CopyCut(param.token, HasText(token) ? std::string(token) : DefaultUploadToken());
  CopyCut(param.qapi_url, live_api_host);
  CopyCut(param.device_id, device_id);
  return param;
}

}  // namespace media
