// The FLV pieces the private sender queues: the header block that opens every accepted stream
// (file header, "onMetaData", AVC and AAC sequence headers, each tag with its previous tag
// size) and one item per NAL unit or AAC frame.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_FLV_SEND_ITEMS_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_FLV_SEND_ITEMS_H_

#include <cstdint>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/time/time.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"
#include "service/media/live/private_road/send_queue.h"

namespace media {

// What the encoders told the sender about their streams.
struct DataSendHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  int32_t sample_rate = 0;
  int32_t bits_per_sample = 0;
  VideoHeader video;
  scoped_refptr<Buffer> audio_config;

  // Both encoders' headers are known.
  bool IsPrepared() const;
};

// 13 + 125 + (31 + SPS + PPS) + (17 + config) bytes; null when a piece cannot be built (see
// FlvTagWriter).
scoped_refptr<Buffer> BuildHeaderBlock(const DataSendHeader& header);

// One video item per NAL unit in order, each tag with the picture's frame type; only the first
// item carries the key flag of a key picture. Units that cannot be built are left out.
std::vector<SendItem> BuildVideoItems(const VideoEncodeData& data, base::TimeDelta tag_time);
// One audio item per AAC frame.
std::vector<SendItem> BuildAudioItems(const AudioEncodeData& data, base::TimeDelta tag_time);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_FLV_SEND_ITEMS_H_
