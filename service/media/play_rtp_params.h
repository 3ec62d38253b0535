// One play request of the page: which stream, with which credentials, with which play
// parameters (the page's JSON, passed through) and on which speaker. Texts are UTF-8.
#ifndef SERVICE_MEDIA_PLAY_RTP_PARAMS_H_
#define SERVICE_MEDIA_PLAY_RTP_PARAMS_H_

#include <string>

namespace media {

struct PlayRtpParams {
  std::string alias;
  std::string token;
  std::string app_id;
  std::string play_params;
  std::string speaker_device;
};

}  // namespace media

#endif  // SERVICE_MEDIA_PLAY_RTP_PARAMS_H_
