/*
 * Defines the special members out of line, all defaulted, so a copy goes field by field.
 */
#include "service/media/base/media_params.h"

namespace media {

MediaParams::MediaParams() = default;
MediaParams::MediaParams(const MediaParams& other) = default;
MediaParams& MediaParams::operator=(const MediaParams& other) = default;
MediaParams::~MediaParams() = default;

}  // namespace media
