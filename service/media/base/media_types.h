// The records that capture and encoding hand on in posted tasks. They are values: every task
// gets its own copy, and since each buffer in them is held by reference, a copy shares the
// bytes instead of copying them.
#ifndef SERVICE_MEDIA_BASE_MEDIA_TYPES_H_
#define SERVICE_MEDIA_BASE_MEDIA_TYPES_H_

#include <cstdint>
#include <vector>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"

namespace media {

// One captured picture as the sink delivered it, or the processed I420 picture after the
// capture router.
struct VideoCaptureData {
  scoped_refptr<Buffer> data;
  int64_t timestamp = 0;  // Microseconds of the capture clock.
};

// Interleaved PCM as captured.
struct AudioCaptureData {
  scoped_refptr<Buffer> data;
  int64_t timestamp = 0;  // Microseconds of the capture clock.
  // 0.0 to 1.0: after the audio processor the loudness it measured for this packet, before it
  // the value capture passed with the packet.
  double level = 0.0;
};

// The H.264 NAL units of one encoded picture, in the encoder's order.
struct VideoEncodeData {
  std::vector<scoped_refptr<Buffer>> units;
  // Set by the encode context: capture-clock microseconds on the service's own publishing
  // road, milliseconds since the first encoded unit on the RTP road.
  int64_t timestamp = 0;
  int64_t pts = 0;  // As the encoder reports them.
  int64_t dts = 0;
  bool key_frame = false;
  // The encode context's capture session that encoded it (see EncodeContextComponent).
  uint32_t capture_session = 0;
};

// Raw AAC frames of one encoded packet.
struct AudioEncodeData {
  std::vector<scoped_refptr<Buffer>> frames;
  // In the unit of the same road's video records (on the own road shifted by the audio
  // delay).
  int64_t timestamp = 0;
  double level = 0.0;  // Copied from the audio capture record.
  uint32_t capture_session = 0;  // As for VideoEncodeData.
};

// The H.264 parameter sets made when the video encoder is initialised.
struct VideoHeader {
  scoped_refptr<Buffer> sps;
  scoped_refptr<Buffer> pps;
  uint32_t capture_session = 0;  // Of the encoder that made it, as for VideoEncodeData.
};

// The AAC AudioSpecificConfig made when the audio encoder is initialised.
struct AudioHeader {
  scoped_refptr<Buffer> config;
  uint32_t capture_session = 0;  // As for VideoHeader.
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_MEDIA_TYPES_H_
