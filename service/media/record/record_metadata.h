// The "onMetaData" of a recording: eleven entries whose values are all fixed-size, so the tag
// written when the file is opened (with the initial values) and the one written over it when
// the file is closed (with the final values) have the same length, 244 data bytes.
#ifndef SERVICE_MEDIA_RECORD_RECORD_METADATA_H_
#define SERVICE_MEDIA_RECORD_RECORD_METADATA_H_

#include <cstdint>

#include "service/media/record/amf0_value.h"
#include "service/media/record/stream_record.h"

namespace media {

// What a recording counted. 64-bit, so the rates and the size stay right past 512 MiB of video
// (where bytes × 8 leaves 32 bits) and past 2 GiB of file.
struct RecordTotals {
  uint32_t video_frames = 0;  // Every frame offered, written or not.
  uint64_t video_bytes = 0;   // The units written.
  uint32_t video_pictures_written = 0;
  int64_t start_us = 0;       // The first audio frame.
  int64_t end_us = 0;         // The last video frame written.
  int64_t file_size = 0;
};

struct RecordMetadata {
  static constexpr uint32_t kDataSize = 244;

  // Whole seconds from start to end (0 when the end is not after the start); the rates are 0
  // unless that is above 0.
  static RecordMetadata From(const StreamRecord::Params& params, const RecordTotals& totals);

  // The entries in their order, as an ECMA array; null when memory runs out.
  Amf0Value* ToEcmaArray() const;

  double duration = 0;
  double width = 0;
  double height = 0;
  double video_data_rate = 0;  // kbit/s
  double frame_rate = 0;
  double audio_sample_rate = 0;
  double audio_sample_size = 0;
  double file_size = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_RECORD_METADATA_H_
