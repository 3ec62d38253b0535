/*
 * Pins the exact bytes and the size limits of the FLV pieces. Small tags are compared whole as hex
 * strings, while larger ones are checked field by field at fixed offsets. The helpers turn buffers
 * into byte vectors and read big-endian numbers back without using the writer's own code, so a
 * mistake there cannot hide itself. Limits are tested in pairs: the largest input that is built
 * and one just beyond it that gives null.
 */
#include "service/media/record/flv_tag_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;

// A null buffer becomes an empty vector, so a refused tag shows up as size 0. Tests that index
// into the result compare its size with ASSERT first, which stops them before a read past the end.
Bytes Of(const scoped_refptr<Buffer>& buffer) {
  return buffer ? Bytes(buffer->data(), buffer->data() + buffer->size()) : Bytes();
}

// Writes the high half of each byte first and keeps leading zeros, so every byte takes two digits
// and byte offset n is at string offset 2n.
std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

scoped_refptr<Buffer> InputOf(const Bytes& bytes) {
  return Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

scoped_refptr<Buffer> Filled(uint32_t size, uint8_t value = 0x41) {
  return InputOf(Bytes(size, value));
}

// Reads without a bounds check; the caller must know that three bytes exist at this offset.
uint32_t U24(const Bytes& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
}

// The first three bytes move up by 8 bits to make room for the fourth, so a full 32-bit value
// fits.
uint32_t U32(const Bytes& bytes, size_t at) {
  return (U24(bytes, at) << 8) | bytes[at + 3];
}

TEST(FlvTagWriterTest, FileHeaderAndSendersMetadata) {
  EXPECT_EQ(Hex(Of(FlvTagWriter::BuildFileHeader())), "464c56010500000009" "00000000");
  const Bytes tag = Of(FlvTagWriter::BuildMetaDataTag(640, 480));
  ASSERT_EQ(tag.size(), 125u);
  // The data is 110 bytes, which puts the trailer at offset 11 + 110 = 121. Its value is also 121,
  // because it counts everything before itself.
  EXPECT_EQ(U24(tag, 1), 110u);
  EXPECT_EQ(U32(tag, 121), 121u);
  // The numbers are big-endian doubles: 640 is 4084 and 480 is 407e, each followed by zeros. The
  // stereo entry is type byte 01 and value 01.
  EXPECT_EQ(Hex(tag),
            "1200006e0000000000000002000a6f6e4d65746144617461080000000500057769647468004084"
            "000000000000000668656967687400407e000000000000000c766964656f636f646563696400401c"
            "000000000000000673746572656f0101000c617564696f636f646563696400402400000000000000"
            "000900000079");
}

TEST(FlvTagWriterTest, TagHeaderAndVideoPrefix) {
  uint8_t field[11];
  // A different digit pattern in each field makes a swapped byte visible: the timestamp 0xAB654321
  // must come out as 654321 and then ab.
  EXPECT_EQ(FlvTagWriter::WriteTagHeader(field, 9, 0x123456, 0xAB654321), 11u);
  EXPECT_EQ(Hex(Bytes(field, field + 11)), "09123456654321ab000000");
  EXPECT_EQ(FlvTagWriter::WriteVideoTagPrefix(field, true, false), 5u);
  EXPECT_EQ(Hex(Bytes(field, field + 5)), "1700000000");
  // The array is reused, and only its first five bytes are rewritten, so only those are compared.
  FlvTagWriter::WriteVideoTagPrefix(field, false, true);
  EXPECT_EQ(Hex(Bytes(field, field + 5)), "2701000000");
}

TEST(FlvTagWriterTest, AvcSequenceHeader) {
  VideoHeader header;
  // Byte 0 of the SPS appears only in the copied set; the record's profile, compatibility and
  // level are the 64 00 1f behind it.
  header.sps = InputOf({0x67, 0x64, 0x00, 0x1F});
  header.pps = InputOf({0x68, 0xEE, 0x3C, 0x80});
  const Bytes tag = Of(FlvTagWriter::BuildAvcSequenceHeaderTag(header));
  EXPECT_EQ(Hex(tag),
            "09000018000000000000001700000000"  // header, key sequence header
            "0164001fffe100046764001f"          // record: version, profile, level, SPS
            "01000468ee3c80"                    // PPS
            "00000023");                        // previous tag size 35
  // Prefix 5, record 11 and two sets of 4 bytes make 24; the 11-byte tag header brings the trailer
  // to 35.
  EXPECT_EQ(U24(tag, 1), 24u);
  // One that comes again into a stream that has begun carries the time of the frame after it,
  // with the extension byte as every tag has it.
  EXPECT_EQ(Hex(Of(FlvTagWriter::BuildAvcSequenceHeaderTag(
                header, base::TimeDelta::FromMilliseconds(0x12345678)))).substr(0, 32),
            "09000018" "345678" "12" "000000" "1700000000");
}

// The record reads SPS bytes 1 to 3 and gives each set a 16-bit length: what does not fit
// makes no header at all.
TEST(FlvTagWriterTest, AvcSequenceHeaderRefusesSetsItCannotCarry) {
  // Each rule has a row on both sides of its edge: 3 and 4 bytes for the shortest SPS, 0 and 1 for
  // the PPS, 65535 and 65536 for either length field.
  const struct {
    const char* name;
    scoped_refptr<Buffer> sps;
    scoped_refptr<Buffer> pps;
    bool built;
  } cases[] = {
      {"no header", nullptr, nullptr, false},
      {"empty SPS (the RTP road's encoder)", Buffer::CreateEmpty(), Buffer::CreateEmpty(), false},
      {"SPS of 3 bytes", InputOf({0x67, 0x64, 0x00}), Filled(4), false},
      {"SPS of 4 bytes", InputOf({0x67, 0x64, 0x00, 0x1F}), Filled(1), true},
      {"no PPS", Filled(8), nullptr, false},
      {"empty PPS", Filled(8), Buffer::CreateEmpty(), false},
      {"SPS of 65535 bytes", Filled(65535), Filled(4), true},
      {"SPS of 65536 bytes", Filled(65536), Filled(4), false},
      {"PPS of 65535 bytes", Filled(8), Filled(65535), true},
      {"PPS of 65536 bytes", Filled(8), Filled(65536), false},
  };
  for (const auto& c : cases) {
    VideoHeader header;
    header.sps = c.sps;
    header.pps = c.pps;
    const scoped_refptr<Buffer> tag = FlvTagWriter::BuildAvcSequenceHeaderTag(header);
    EXPECT_EQ(tag != nullptr, c.built) << c.name;
    if (tag) {
      const Bytes bytes = Of(tag);
      // Both sets can be dereferenced here, since the rows with a null set build no tag.
      const uint32_t sets = c.sps->size() + c.pps->size();
      // Around the sets stand 11 bytes of tag header, 5 of prefix, 11 of record and 4 of trailer:
      // 31. The data size leaves out header and trailer, giving 16, and the trailer value leaves
      // out only itself, giving 27.
      EXPECT_EQ(bytes.size(), 31u + sets) << c.name;
      EXPECT_EQ(U24(bytes, 1), 16u + sets) << c.name;
      EXPECT_EQ(U32(bytes, bytes.size() - 4), 27u + sets) << c.name;
    }
  }
}

// N + 17 bytes: 0xAF for every stream (mono too: FLV requires AAC to say 44 kHz stereo and
// decoders read the config), then packet type 0 or 1.
TEST(FlvTagWriterTest, AudioTags) {
  const Bytes mono_config = {0x12, 0x08};
  const Bytes header = Of(FlvTagWriter::BuildAacSequenceHeaderTag(InputOf(mono_config)));
  // The 2-byte config gives data size 4 and a trailer of 15, which is 0f.
  EXPECT_EQ(Hex(header), "08000004000000000000" "00" "af00" "1208" "0000000f");
  // 5670 ms is 0x1626, so the extension byte stays 0.
  EXPECT_EQ(Hex(Of(FlvTagWriter::BuildAacSequenceHeaderTag(
                InputOf(mono_config), base::TimeDelta::FromMilliseconds(5670)))),
            "08000004" "001626" "00" "000000" "af00" "1208" "0000000f");

  // Size 0 checks that an empty frame still makes a tag, with just the two leading bytes as data.
  for (uint32_t size : {0u, 1u, 371u, 4096u}) {
    const Bytes tag = Of(FlvTagWriter::BuildAudioTag(true, Filled(size, 0x21),
                                                     base::TimeDelta::FromMilliseconds(23)));
    ASSERT_EQ(tag.size(), size + 17) << size;
    EXPECT_EQ(tag[0], 8);
    EXPECT_EQ(U24(tag, 1), size + 2);
    EXPECT_EQ(U24(tag, 4), 23u);
    EXPECT_EQ(tag[11], 0xAF);
    EXPECT_EQ(tag[12], 1);
    // The payload starts at offset 13, so the trailer sits at size + 13 and holds the same number.
    EXPECT_EQ(U32(tag, size + 13), size + 13);
    EXPECT_EQ(Of(FlvTagWriter::BuildAudioTag(false, Filled(size, 0x21), base::TimeDelta()))
                  .size(),
              size + 13);
  }
  EXPECT_EQ(Of(FlvTagWriter::BuildAudioTag(true, nullptr, base::TimeDelta())).size(), 17u);
}

TEST(FlvTagWriterTest, VideoTags) {
  for (bool key : {true, false}) {
    for (uint32_t size : {0u, 1u, 1500u}) {
      // 66666 microseconds are 66.666 ms, which must be truncated to 66 and not rounded to 67.
      const Bytes tag = Of(FlvTagWriter::BuildVideoTag(
          key, Filled(size, 0x65), true, base::TimeDelta::FromMicroseconds(66666)));
      // Header 11, prefix 5, unit length 4 and trailer 4 make the fixed 24 bytes; without the
      // trailer 20 remain.
      ASSERT_EQ(tag.size(), size + 24);
      EXPECT_EQ(tag[0], 9);
      EXPECT_EQ(U24(tag, 1), size + 9);
      EXPECT_EQ(U24(tag, 4), 66u);
      EXPECT_EQ(tag[11], key ? 0x17 : 0x27);
      EXPECT_EQ(tag[12], 1);
      EXPECT_EQ(U24(tag, 13), 0u);
      EXPECT_EQ(U32(tag, 16), size);
      EXPECT_EQ(U32(tag, size + 20), size + 20);
      EXPECT_EQ(Of(FlvTagWriter::BuildVideoTag(key, Filled(size), false, base::TimeDelta()))
                    .size(),
                size + 20);
    }
  }
}

// The slices of one picture in one tag, each behind its length; empty ones left out.
TEST(FlvTagWriterTest, VideoTagOfSeveralUnits) {
  // The null and the empty unit stand between two real ones, so a stray zero length would shift
  // the second unit and break the comparison.
  const Bytes tag = Of(FlvTagWriter::BuildVideoTag(
      true, {InputOf({0x65, 1, 2}), nullptr, Buffer::CreateEmpty(), InputOf({0x65, 3})}, true,
      base::TimeDelta::FromMilliseconds(40)));
  EXPECT_EQ(Hex(tag),
            "09000012" "000028" "00" "000000"  // data size 5 + 7 + 6, 40 ms
            "1701000000" "00000003" "650102" "00000002" "6503"
            "0000001d");
  // Naming the vector type selects the overload for several units. With none to write, 11 + 5 + 4
  // = 20 bytes remain.
  EXPECT_EQ(Of(FlvTagWriter::BuildVideoTag(false, std::vector<scoped_refptr<Buffer>>(), true,
                                           base::TimeDelta()))
                .size(),
            20u);
  // Two units of this size fill the field exactly: 5 + 2 * (4 + 8388601) = 16777215. Two bytes
  // more in one of them is over the limit.
  const uint32_t half = (FlvTagWriter::kMaxDataSize - 5) / 2 - 4;
  EXPECT_NE(FlvTagWriter::BuildVideoTag(true, {Filled(half), Filled(half)}, true,
                                        base::TimeDelta()),
            nullptr);
  EXPECT_EQ(FlvTagWriter::BuildVideoTag(true, {Filled(half), Filled(half + 2)}, true,
                                        base::TimeDelta()),
            nullptr);
}

// A unit a 24-bit data size cannot carry makes no tag rather than one that lies.
TEST(FlvTagWriterTest, FramesBeyondTheDataSizeField) {
  // The 9 bytes are the 5-byte prefix and the 4-byte unit length, which count towards the data
  // size as well.
  const uint32_t largest_unit = FlvTagWriter::kMaxDataSize - 9;
  EXPECT_NE(FlvTagWriter::BuildVideoTag(true, Filled(largest_unit), true, base::TimeDelta()),
            nullptr);
  EXPECT_EQ(
      FlvTagWriter::BuildVideoTag(true, Filled(largest_unit + 1), true, base::TimeDelta()),
      nullptr);
  // Audio has only two bytes before its frame, so its limit lies 7 bytes higher than that of a
  // single video unit.
  const uint32_t largest_frame = FlvTagWriter::kMaxDataSize - 2;
  EXPECT_NE(FlvTagWriter::BuildAudioTag(true, Filled(largest_frame), base::TimeDelta()),
            nullptr);
  EXPECT_EQ(FlvTagWriter::BuildAudioTag(true, Filled(largest_frame + 1), base::TimeDelta()),
            nullptr);
}

TEST(FlvTagWriterTest, TagTimestamps) {
  const struct {
    int64_t microseconds;
    const char* field;  // timestamp u24, then the extension byte
  } cases[] = {
      {0, "00000000"},
      {1999, "00000100"},                       // 1.999 ms is 1
      {1999900, "0007cf00"},                    // 1999.9 ms is 1999
      {(int64_t{1} << 24) * 1000 - 1, "ffffff00"},
      {(int64_t{1} << 24) * 1000, "00000001"},  // 2^24 ms takes the extension byte
      {int64_t{0x12345678} * 1000, "34567812"},
      {(int64_t{1} << 32) * 1000 + 5000, "00000500"},  // low 32 bits
      {-1, "00000000"},
      {-40000, "00000000"},  // a picture captured before the first audio frame
      {-(int64_t{1} << 40), "00000000"},
  };
  // Audio and video run through the same rows, because a file stays in step only if both date
  // equal times alike.
  for (const auto& c : cases) {
    const Bytes tag = Of(FlvTagWriter::BuildVideoTag(
        false, Filled(1), true, base::TimeDelta::FromMicroseconds(c.microseconds)));
    // Bytes 4 to 7 are the three timestamp bytes and the extension byte.
    EXPECT_EQ(Hex(Bytes(tag.begin() + 4, tag.begin() + 8)), c.field) << c.microseconds;
    const Bytes audio = Of(FlvTagWriter::BuildAudioTag(
        true, Filled(1), base::TimeDelta::FromMicroseconds(c.microseconds)));
    EXPECT_EQ(Hex(Bytes(audio.begin() + 4, audio.begin() + 8)), c.field) << c.microseconds;
  }
}

}  // namespace
}  // namespace media
