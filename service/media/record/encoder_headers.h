// Whether an encoder header that comes again is the one in force. An encoder made anew for the
// same format (a microphone changed while live) hands over the very same bytes; the recorder
// and the private sender then write and send nothing again, so that a file or a connection
// holds each sequence header once for as long as it holds.
#ifndef SERVICE_MEDIA_RECORD_ENCODER_HEADERS_H_
#define SERVICE_MEDIA_RECORD_ENCODER_HEADERS_H_

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"

namespace media {

// The same bytes; a missing buffer counts as an empty one.
bool SameBytes(const scoped_refptr<Buffer>& a, const scoped_refptr<Buffer>& b);
// The same SPS and PPS (the capture session is not part of the header's bytes).
bool SameParameterSets(const VideoHeader& a, const VideoHeader& b);

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_ENCODER_HEADERS_H_
