// The two parameter sets the media profile starts from: the general one for ordinary cameras
// and the one for HD sources (HD cameras, capture cards).
#ifndef SERVICE_MEDIA_BASE_MEDIA_PARAMS_DEFAULTS_H_
#define SERVICE_MEDIA_BASE_MEDIA_PARAMS_DEFAULTS_H_

#include "service/media/base/media_params.h"

namespace media {

enum class ParamsSet { kGeneral, kHd };

// Below this many processors the encoder gets the fast analysis and one thread per processor.
inline constexpr int kFewProcessors = 4;

// The set's defaults over those of the MediaParams constructor; `portrait` (the local
// profile's portrait flag) gives both sets a 360x640 picture limited to 360.
MediaParams DefaultMediaParams(ParamsSet set, bool portrait);

// On a machine with fewer than kFewProcessors processors: encode mode 0 and `processors`
// threads. Otherwise nothing changes.
void LimitToProcessors(int processors, MediaParams* params);

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_MEDIA_PARAMS_DEFAULTS_H_
