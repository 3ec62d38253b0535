// The engine's play record for one alias as the stream player fills it: every text cut to its
// field's width minus one byte, unused bytes 0, the page's app id and token replaced by the
// deployment's defaults when the page gives none.
#ifndef SERVICE_MEDIA_PLAYER_PLAYER_PARAM_H_
#define SERVICE_MEDIA_PLAYER_PLAYER_PARAM_H_

#include <string>

#include "engine/sessions/superlogic/rtp_windows_player.h"

namespace media {

// The app id of a play that names none.
inline constexpr char kDefaultPlayerAppId[] = "101";

// `app_id` and `token` may be null or empty: "101" and the default upload token then.
OstRtpPlayerParam MakePlayerParam(const std::string& alias, const char* token,
                                  const char* app_id, const std::string& live_api_host,
                                  const std::string& device_id);

// Copies at most N - 1 bytes of `text` into a zeroed field.
template <size_t N>
void CopyCut(char (&field)[N], const std::string& text) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i)
    field[i] = i < length ? text[i] : '\0';
}

}  // namespace media

#endif  // SERVICE_MEDIA_PLAYER_PLAYER_PARAM_H_
