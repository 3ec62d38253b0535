/*
 * Wraps encoder output in FLV tags for the send queue. BuildHeaderBlock joins four pieces into one
 * buffer, while the two item builders wrap each unit or frame separately and skip those the tag
 * writer refuses. Nothing is kept between calls, so the caller supplies the tag time and puts the
 * header block ahead of the media.
 */
#include "service/media/live/private_road/flv_send_items.h"

#include <cstring>
#include <utility>

#include "service/media/record/flv_tag_writer.h"

namespace media {

namespace {

bool HasBytes(const scoped_refptr<Buffer>& buffer) { return buffer && buffer->size() > 0; }

}  // namespace

// Channels, sample rate and sample size are not checked, because BuildHeaderBlock reads none of
// them.
bool DataSendHeader::IsPrepared() const {
  return width != 0 && height != 0 && HasBytes(video.sps) && HasBytes(video.pps) &&
         HasBytes(audio_config);
}

scoped_refptr<Buffer> BuildHeaderBlock(const DataSendHeader& header) {
  const scoped_refptr<Buffer> pieces[] = {
      FlvTagWriter::BuildFileHeader(),
      FlvTagWriter::BuildMetaDataTag(header.width, header.height),
      FlvTagWriter::BuildAvcSequenceHeaderTag(header.video),
      FlvTagWriter::BuildAacSequenceHeaderTag(header.audio_config),
  };
  uint64_t total = 0;
  for (const scoped_refptr<Buffer>& piece : pieces) {
    // One missing piece gives up the whole block before it is allocated, so a partial header is
    // not returned.
    if (!HasBytes(piece)) return nullptr;
    total += piece->size();
  }
  // Sequence headers are bounded by their 16-bit and 24-bit lengths, far below 4 GiB.
  scoped_refptr<Buffer> block = Buffer::Create(static_cast<uint32_t>(total));
  uint8_t* out = block->data();
  for (const scoped_refptr<Buffer>& piece : pieces) {
    std::memcpy(out, piece->data(), piece->size());
    out += piece->size();
  }
  return block;
}

std::vector<SendItem> BuildVideoItems(const VideoEncodeData& data, base::TimeDelta tag_time) {
  std::vector<SendItem> items;
  for (const scoped_refptr<Buffer>& unit : data.units) {
    scoped_refptr<Buffer> tag = FlvTagWriter::BuildVideoTag(data.key_frame, unit, true, tag_time);
    if (!tag) continue;
    // The emptiness test runs before the push, so the key flag goes to the first tag actually
    // built: if units[0] is refused, units[1] carries it.
    items.push_back({SendItem::kVideo, data.key_frame && items.empty(), std::move(tag),
                     tag_time.InMilliseconds()});
  }
  return items;
}

std::vector<SendItem> BuildAudioItems(const AudioEncodeData& data, base::TimeDelta tag_time) {
  std::vector<SendItem> items;
  for (const scoped_refptr<Buffer>& frame : data.frames) {
    scoped_refptr<Buffer> tag = FlvTagWriter::BuildAudioTag(true, frame, tag_time);
    if (!tag) continue;
    items.push_back({SendItem::kAudio, false, std::move(tag), tag_time.InMilliseconds()});
  }
  return items;
}

}  // namespace media
