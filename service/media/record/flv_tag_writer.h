// The FLV pieces the recorder stores and the private publisher sends: each builder answers one
// complete piece in a new buffer of its exact size. Frame and sequence-header tags end with
// their previous-tag-size field when asked (both users always ask).
//
// The inputs come from our own encoders, but every length is checked before it is used: a
// piece whose fields cannot carry its input is not built (null), so no file or peer ever gets
// a tag that lies about its size. Stateless; any thread.
#ifndef SERVICE_MEDIA_RECORD_FLV_TAG_WRITER_H_
#define SERVICE_MEDIA_RECORD_FLV_TAG_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/time/time.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"

namespace media {

class FlvTagWriter {
 public:
  static constexpr uint8_t kAudioTag = 8;
  static constexpr uint8_t kVideoTag = 9;
  static constexpr uint8_t kScriptDataTag = 18;

  static constexpr size_t kFileHeaderSize = 13;  // With PreviousTagSize0.
  static constexpr size_t kTagHeaderSize = 11;
  static constexpr size_t kVideoTagPrefixSize = 5;
  static constexpr size_t kPreviousTagSizeSize = 4;
  // A tag's data size is a 24-bit field.
  static constexpr uint32_t kMaxDataSize = 0xFFFFFF;
  // An AVC decoder configuration record gives each parameter set a 16-bit length.
  static constexpr uint32_t kMaxParameterSetSize = 0xFFFF;

  FlvTagWriter() = delete;

  // The 11-byte tag header: type, u24 data size, u24 timestamp with the extension byte holding
  // bits 24-31, u24 stream id 0. `data_size` must fit 24 bits. Answers 11.
  static size_t WriteTagHeader(uint8_t* destination, uint8_t tag_type, uint32_t data_size,
                               uint32_t timestamp);
  // The 5-byte AVC video tag prefix: frame type and codec 7 (0x17 key, 0x27 inter), packet type
  // 1 for a NAL unit or 0 for the sequence header, composition time 0. Answers 5.
  static size_t WriteVideoTagPrefix(uint8_t* destination, bool key_frame, bool nal_unit);

  // "FLV", version 1, audio and video, header size 9, PreviousTagSize0 = 0: 13 bytes.
  static scoped_refptr<Buffer> BuildFileHeader();
  // The sender's "onMetaData": width, height, videocodecid 7, stereo, audiocodecid 10; 125
  // bytes.
  static scoped_refptr<Buffer> BuildMetaDataTag(int32_t width, int32_t height);
  // The AVC decoder configuration record of one SPS and one PPS (NAL units without start
  // code). Null when the SPS is shorter than the 4 bytes the record reads, the PPS is empty,
  // or either is longer than its 16-bit length can say. A sequence header that opens a
  // stream is dated 0; one that comes again later carries the time of the frame it precedes.
  static scoped_refptr<Buffer> BuildAvcSequenceHeaderTag(
      const VideoHeader& header, base::TimeDelta timestamp = base::TimeDelta());
  // The AAC sequence header holding the AudioSpecificConfig as it is; dated as the AVC one.
  static scoped_refptr<Buffer> BuildAacSequenceHeaderTag(
      const scoped_refptr<Buffer>& config, base::TimeDelta timestamp = base::TimeDelta());
  // One NAL unit (without start code) as one video tag. A null buffer counts as empty.
  static scoped_refptr<Buffer> BuildVideoTag(bool key_frame, const scoped_refptr<Buffer>& unit,
                                             bool append_previous_tag_size,
                                             base::TimeDelta timestamp);
  // The units of one picture (without start codes) as one video tag, each behind its 4-byte
  // length, as a reader takes one tag for one picture. Null and empty units are left out; null
  // when the units together exceed what the data size can carry.
  static scoped_refptr<Buffer> BuildVideoTag(bool key_frame,
                                             const std::vector<scoped_refptr<Buffer>>& units,
                                             bool append_previous_tag_size,
                                             base::TimeDelta timestamp);
  // One raw AAC frame as one audio tag. A null buffer counts as empty.
  static scoped_refptr<Buffer> BuildAudioTag(bool append_previous_tag_size,
                                             const scoped_refptr<Buffer>& frame,
                                             base::TimeDelta timestamp);

  // The tag time of a frame time: whole milliseconds, truncated toward zero, low 32 bits. A
  // negative time (a picture captured before the time base came out of the encoder after it)
  // is 0: its low bits would date the tag about 49 days late.
  static uint32_t TagTimestamp(base::TimeDelta time);

 private:
  static scoped_refptr<Buffer> BuildVideoTagOfUnits(
      bool key_frame, const std::vector<scoped_refptr<Buffer>>& units, bool keep_empty,
      bool append_previous_tag_size, base::TimeDelta timestamp);
};

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_FLV_TAG_WRITER_H_
