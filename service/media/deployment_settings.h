// The service's deployment settings: compiled-in defaults (CMake cache entries of the same
// name) that an environment variable overrides when it is set and not empty. Read at each
// call, so a test may set its own value.
#ifndef SERVICE_MEDIA_DEPLOYMENT_SETTINGS_H_
#define SERVICE_MEDIA_DEPLOYMENT_SETTINGS_H_

#include <string>

namespace media {

inline constexpr char kVirtualCameraNameVariable[] = "SORVETIL_VIRTUAL_CAMERA_NAME";
inline constexpr char kDefaultUploadTokenVariable[] = "SORVETIL_DEFAULT_UPLOAD_TOKEN";
inline constexpr char kLiveApiHostVariable[] = "SORVETIL_LIVE_API_HOST";

// The friendly name of the companion virtual-camera software, whose camera the device lists
// put first.
std::string VirtualCameraName();
// The upload token of the RTP road, also the play token of a play without the page's.
std::string DefaultUploadToken();
// The live-API host ("host:port", no scheme) the RTP publisher and player hand the engine.
std::string LiveApiHost();

}  // namespace media

#endif  // SERVICE_MEDIA_DEPLOYMENT_SETTINGS_H_
