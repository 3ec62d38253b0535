// What one capture start is made of: the devices and settings of its media parameters, and
// the local profile's switches that shape its pictures and choose its road. Two starts of
// equal settings capture, encode and publish alike, so while live the second one changes
// nothing. The logo pictures are not part of it: their files are read again at every device
// setting, and an edit of them waits for the next setting that changes anything else.
#ifndef SERVICE_MEDIA_CAPTURE_SETTING_H_
#define SERVICE_MEDIA_CAPTURE_SETTING_H_

#include <cstdint>

#include "service/media/base/local_profile.h"
#include "service/media/base/media_params.h"

namespace media {

struct CaptureSetting {
  static CaptureSetting Of(const MediaParams& params, const LocalProfile& profile) {
    return CaptureSetting{params, profile.GetProtocol(), profile.IsVertical(),
                          profile.IsLogoEnabled()};
  }

  bool operator==(const CaptureSetting& other) const = default;

  MediaParams params;
  int32_t protocol = 0;
  bool vertical = false;
  bool logo_enabled = false;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_SETTING_H_
