/*
 * Turns encoded audio, encoded video and stream metadata into FLV bytes, one newly allocated
 * buffer per call. A builder that takes media first checks the input lengths, then computes the
 * data size, allocates once, and moves a single write pointer through header, payload and trailer.
 * The size arithmetic and the writes must therefore agree byte for byte, since nothing bounds the
 * pointer afterwards. The audio builders meet in BuildAacTag and the picture builders in
 * BuildVideoTagOfUnits; both get their times through TagTimestamp.
 */
#include "service/media/record/flv_tag_writer.h"

#include <cstring>
#include <string>

#include "service/media/record/amf0_value.h"
#include "service/media/record/big_endian.h"

namespace media {

namespace {

constexpr uint8_t kAacTagFlags = 0xAF;  // AAC; FLV requires 44 kHz, 16-bit, stereo for it.
constexpr uint8_t kAacSequenceHeader = 0;
constexpr uint8_t kAacRawFrame = 1;
// Six single bytes up to the SPS count, a 2-byte SPS length, the PPS count and a 2-byte PPS
// length: 6 + 2 + 1 + 2 = 11.
constexpr size_t kAvcRecordFixedSize = 11;  // Version to PPS count, without the sets.

uint32_t SizeOf(const scoped_refptr<Buffer>& buffer) {
  return buffer ? buffer->size() : 0;
}

// Writes nothing for a null or empty buffer, so a null one is never dereferenced. The caller must
// have room for SizeOf(buffer) bytes and moves its own pointer on by that amount.
void CopyBytes(uint8_t* destination, const scoped_refptr<Buffer>& buffer) {
  if (SizeOf(buffer) > 0)
    std::memcpy(destination, buffer->data(), buffer->size());
}

// The audio builders' shared body: data size N + 2.
scoped_refptr<Buffer> BuildAacTag(uint8_t packet_type, const scoped_refptr<Buffer>& payload,
                                  bool append_previous_tag_size, uint32_t timestamp) {
  const uint32_t length = SizeOf(payload);
  // Subtracting from the limit rather than adding to the length rules out wraparound: 0xFFFFFFFF +
  // 2 would become 1 and pass. The largest payload is 16777213 bytes.
  if (length > FlvTagWriter::kMaxDataSize - 2)
    return nullptr;
  const uint32_t data_size = length + 2;
  const uint32_t tag_size = static_cast<uint32_t>(FlvTagWriter::kTagHeaderSize) + data_size;
  scoped_refptr<Buffer> tag = Buffer::Create(
      tag_size + (append_previous_tag_size ? FlvTagWriter::kPreviousTagSizeSize : 0));
  uint8_t* at = tag->data();
  at += FlvTagWriter::WriteTagHeader(at, FlvTagWriter::kAudioTag, data_size, timestamp);
  *at++ = kAacTagFlags;
  *at++ = packet_type;
  CopyBytes(at, payload);
  at += length;
  // The trailer counts header and data but not its own 4 bytes: a 100-byte frame gives data size
  // 102, a trailer value of 113 and a buffer of 117 bytes.
  if (append_previous_tag_size)
    WriteBigEndian(at, tag_size, FlvTagWriter::kPreviousTagSizeSize);
  return tag;
}

}  // namespace

// static
size_t FlvTagWriter::WriteTagHeader(uint8_t* destination, uint8_t tag_type, uint32_t data_size,
                                    uint32_t timestamp) {
  uint8_t* at = destination;
  *at++ = tag_type;
  // The mask only confines the value to its three bytes. A larger size would be cut without
  // notice, so the builders that take media test their sizes before they call this.
  at += WriteBigEndian(at, data_size & kMaxDataSize, 3);
  // The low 24 bits go first and the top byte follows them, so 0x12345678 is stored as 34 56 78 12
  // and not in plain big-endian order.
  at += WriteBigEndian(at, timestamp & 0xFFFFFF, 3);
  *at++ = static_cast<uint8_t>(timestamp >> 24);
  at += WriteBigEndian(at, 0, 3);
  return kTagHeaderSize;
}

// static
size_t FlvTagWriter::WriteVideoTagPrefix(uint8_t* destination, bool key_frame, bool nal_unit) {
  destination[0] = key_frame ? 0x17 : 0x27;
  destination[1] = nal_unit ? 1 : 0;
  WriteBigEndian(destination + 2, 0, 3);
  return kVideoTagPrefixSize;
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildFileHeader() {
  // The size field reads 9 although 13 bytes are returned: the last four zeros are the size of the
  // tag before the first one and lie outside the header proper.
  static constexpr uint8_t kHeader[kFileHeaderSize] = {'F', 'L', 'V', 1, 0x05, 0, 0,
                                                       0,   9,   0,   0, 0,    0};
  return Buffer::CopyFrom(kHeader, sizeof(kHeader));
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildMetaDataTag(int32_t width, int32_t height) {
  Amf0Value* name = Amf0Value::NewStringFromText("onMetaData");
  Amf0Value* array = Amf0Value::NewEcmaArray();
  Amf0Value::EcmaArrayAdd(array, "width", Amf0Value::NewNumber(width));
  Amf0Value::EcmaArrayAdd(array, "height", Amf0Value::NewNumber(height));
  Amf0Value::EcmaArrayAdd(array, "videocodecid", Amf0Value::NewNumber(7));
  Amf0Value::EcmaArrayAdd(array, "stereo", Amf0Value::NewBoolean());
  Amf0Value::EcmaArrayAdd(array, "audiocodecid", Amf0Value::NewNumber(10));
  // Name and array are serialised into one string first because the tag header in front needs
  // their joint length: 13 bytes of name and 97 of array make 110.
  std::string script;
  Amf0Value::Write(name, &Amf0WriteToString, &script);
  Amf0Value::Write(array, &Amf0WriteToString, &script);
  // Only the two roots are released here; the entries went over to the array when they were added.
  Amf0Value::Release(name);
  Amf0Value::Release(array);

  const auto data_size = static_cast<uint32_t>(script.size());
  const uint32_t tag_size = static_cast<uint32_t>(kTagHeaderSize) + data_size;
  scoped_refptr<Buffer> tag = Buffer::Create(tag_size + kPreviousTagSizeSize);
  uint8_t* at = tag->data();
  at += WriteTagHeader(at, kScriptDataTag, data_size, 0);
  std::memcpy(at, script.data(), script.size());
  WriteBigEndian(at + script.size(), tag_size, kPreviousTagSizeSize);
  return tag;
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildAvcSequenceHeaderTag(const VideoHeader& header,
                                                              base::TimeDelta timestamp) {
  const uint32_t sps_size = SizeOf(header.sps);
  const uint32_t pps_size = SizeOf(header.pps);
  // The record copies profile, compatibility and level from SPS bytes 1 to 3.
  if (sps_size < 4 || pps_size == 0 || sps_size > kMaxParameterSetSize ||
      pps_size > kMaxParameterSetSize)
    return nullptr;
  // Each set is at most 65535 bytes by now, so the sum stays far below the 24-bit limit and needs
  // no second check. Two sets of 4 bytes give 5 + 11 + 8 = 24.
  const uint32_t data_size =
      static_cast<uint32_t>(kVideoTagPrefixSize + kAvcRecordFixedSize) + sps_size + pps_size;
  const uint32_t tag_size = static_cast<uint32_t>(kTagHeaderSize) + data_size;
  scoped_refptr<Buffer> tag = Buffer::Create(tag_size + kPreviousTagSizeSize);
  // The size check above also rules out a null SPS, because SizeOf answers 0 for one.
  const uint8_t* sps = header.sps->data();
  uint8_t* at = tag->data();
  at += WriteTagHeader(at, kVideoTag, data_size, TagTimestamp(timestamp));
  at += WriteVideoTagPrefix(at, /*key_frame=*/true, /*nal_unit=*/false);
  *at++ = 0x01;  // configurationVersion
  *at++ = sps[1];
  *at++ = sps[2];
  *at++ = sps[3];
  *at++ = 0xFF;  // 4-byte NAL unit lengths
  *at++ = 0xE1;  // one SPS
  at += WriteBigEndian(at, sps_size, 2);
  CopyBytes(at, header.sps);
  at += sps_size;
  *at++ = 0x01;  // one PPS
  at += WriteBigEndian(at, pps_size, 2);
  CopyBytes(at, header.pps);
  at += pps_size;
  WriteBigEndian(at, tag_size, kPreviousTagSizeSize);
  return tag;
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildAacSequenceHeaderTag(const scoped_refptr<Buffer>& config,
                                                              base::TimeDelta timestamp) {
  return BuildAacTag(kAacSequenceHeader, config, /*append_previous_tag_size=*/true,
                     TagTimestamp(timestamp));
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildVideoTag(bool key_frame,
                                                  const scoped_refptr<Buffer>& unit,
                                                  bool append_previous_tag_size,
                                                  base::TimeDelta timestamp) {
  // A tag of its own, even for an empty unit.
  return BuildVideoTagOfUnits(key_frame, {unit}, /*keep_empty=*/true, append_previous_tag_size,
                              timestamp);
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildVideoTag(
    bool key_frame, const std::vector<scoped_refptr<Buffer>>& units,
    bool append_previous_tag_size, base::TimeDelta timestamp) {
  // A list with nothing to keep still yields a tag, whose only data is the 5-byte prefix.
  return BuildVideoTagOfUnits(key_frame, units, /*keep_empty=*/false, append_previous_tag_size,
                              timestamp);
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildVideoTagOfUnits(
    bool key_frame, const std::vector<scoped_refptr<Buffer>>& units, bool keep_empty,
    bool append_previous_tag_size, base::TimeDelta timestamp) {
  // Summed in 64 bits so that large units cannot wrap the total back under the limit before it is
  // tested.
  uint64_t data_size = kVideoTagPrefixSize;
  for (const scoped_refptr<Buffer>& unit : units) {
    if (keep_empty || SizeOf(unit) > 0)
      data_size += 4 + uint64_t{SizeOf(unit)};
  }
  if (data_size > kMaxDataSize)
    return nullptr;
  const uint32_t tag_size = static_cast<uint32_t>(kTagHeaderSize + data_size);
  scoped_refptr<Buffer> tag =
      Buffer::Create(tag_size + (append_previous_tag_size ? kPreviousTagSizeSize : 0));
  uint8_t* at = tag->data();
  at += WriteTagHeader(at, kVideoTag, static_cast<uint32_t>(data_size),
                       TagTimestamp(timestamp));
  at += WriteVideoTagPrefix(at, key_frame, /*nal_unit=*/true);
  // Must skip just the units the sizing loop left uncounted, otherwise the writes would end before
  // or beyond the end of the buffer.
  for (const scoped_refptr<Buffer>& unit : units) {
    if (!keep_empty && SizeOf(unit) == 0)
      continue;
    at += WriteBigEndian(at, SizeOf(unit), 4);
    CopyBytes(at, unit);
    at += SizeOf(unit);
  }
  if (append_previous_tag_size)
    WriteBigEndian(at, tag_size, kPreviousTagSizeSize);
  return tag;
}

// static
scoped_refptr<Buffer> FlvTagWriter::BuildAudioTag(bool append_previous_tag_size,
                                                  const scoped_refptr<Buffer>& frame,
                                                  base::TimeDelta timestamp) {
  return BuildAacTag(kAacRawFrame, frame, append_previous_tag_size, TagTimestamp(timestamp));
}

// static
uint32_t FlvTagWriter::TagTimestamp(base::TimeDelta time) {
  const int64_t milliseconds = time.InMilliseconds();
  // The clamp has to come before the cast: -40 ms cast directly would become 0xFFFFFFD8.
  return milliseconds < 0 ? 0 : static_cast<uint32_t>(milliseconds);
}

}  // namespace media
