/*
 * Each getter hands its variable name and compiled-in default to one lookup, which returns the
 * chosen text as its own string, so a caller never holds a pointer into the environment.
 */
#include "service/media/deployment_settings.h"

#include <cstdlib>

#include "service/media/deployment_defaults.h"

namespace media {

namespace {

std::string Setting(const char* variable, const char* default_value) {
  const char* value = std::getenv(variable);
  return value && value[0] ? value : default_value;
}

}  // namespace

std::string VirtualCameraName() {
  return Setting(kVirtualCameraNameVariable, kDefaultVirtualCameraName);
}

std::string DefaultUploadToken() {
  return Setting(kDefaultUploadTokenVariable, kDefaultUploadToken);
}

std::string LiveApiHost() { return Setting(kLiveApiHostVariable, kDefaultLiveApiHost); }

}  // namespace media
