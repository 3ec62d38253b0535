/*
 * Checks the FLV builders byte by byte, using fixed offsets into the buffers they return. Two
 * helpers make filler buffers with a chosen first byte and a complete header, which the tests then
 * use as is or spoil in one field. The offsets assume the FLV layout of an 11-byte tag header, the
 * tag data and a 4-byte previous tag size.
 */
#include "service/media/live/private_road/flv_send_items.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

// The size guard matters because indexing an empty vector is undefined.
scoped_refptr<Buffer> Bytes(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size, 0x5A);
  if (size) bytes[0] = first;
  return Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

DataSendHeader PreparedHeader(size_t sps, size_t pps, size_t config) {
  DataSendHeader header;
  header.width = 640;
  header.height = 480;
  header.channels = 2;
  header.sample_rate = 44100;
  header.bits_per_sample = 16;
  header.video.sps = Bytes(sps, 0x67);
  header.video.pps = Bytes(pps, 0x68);
  header.audio_config = Bytes(config, 0x12);
  return header;
}

TEST(FlvSendItemsTest, HeaderBlockHoldsTheFourPiecesInOrder) {
  // The expected totals are 193, 217 and 561 bytes. The last case has an SPS whose length does not
  // fit in one byte.
  const struct {
    size_t sps, pps, config;
  } cases[] = {{4, 1, 2}, {25, 4, 2}, {300, 70, 5}};
  for (const auto& c : cases) {
    const scoped_refptr<Buffer> block = BuildHeaderBlock(PreparedHeader(c.sps, c.pps, c.config));
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 13 + 125 + (31 + c.sps + c.pps) + (17 + c.config)) << c.sps;
    const uint8_t* at = block->data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), 3), "FLV");
    EXPECT_EQ(at[13], 18) << "onMetaData";
    EXPECT_EQ(at[13 + 125], 9) << "AVC sequence header";
    // The tag data starts 11 bytes into the tag. In 0x17 the high half, 1, is a key frame and the
    // low half, 7, is AVC.
    EXPECT_EQ(at[13 + 125 + 11], 0x17);
    EXPECT_EQ(at[13 + 125 + 12], 0) << "sequence header packet type";
    // The AAC tag starts where the AVC tag ends, at 13 + 125 + 31 + 4 + 1 = 174 in the first case.
    const size_t aac = 13 + 125 + 31 + c.sps + c.pps;
    EXPECT_EQ(at[aac], 8);
    EXPECT_EQ(at[aac + 11], 0xAF);
    EXPECT_EQ(at[aac + 12], 0) << "AAC sequence header packet type";
    // The config follows the two AAC header bytes unchanged, so its first byte is the 0x12 set in
    // PreparedHeader.
    EXPECT_EQ(at[aac + 13], 0x12);
  }
}

TEST(FlvSendItemsTest, HeadersThatCannotBeBuiltGiveNoBlock) {
  // The sizes sit just past the limits: 3 is one below the 4-byte SPS accepted above, and 0x10000
  // is one more than a 16-bit length can hold.
  EXPECT_FALSE(BuildHeaderBlock(PreparedHeader(3, 1, 2))) << "an SPS shorter than 4 bytes";
  EXPECT_FALSE(BuildHeaderBlock(PreparedHeader(4, 0x10000, 2))) << "a PPS over 64 KiB";
}

TEST(FlvSendItemsTest, PreparedOnlyWithBothHeaders) {
  EXPECT_TRUE(PreparedHeader(4, 1, 2).IsPrepared());
  DataSendHeader header = PreparedHeader(4, 1, 2);
  header.audio_config = nullptr;
  EXPECT_FALSE(header.IsPrepared());
  // The header is made anew before each change, so the one spoiled field alone decides the answer.
  header = PreparedHeader(4, 1, 2);
  header.video.pps = Buffer::CreateEmpty();
  EXPECT_FALSE(header.IsPrepared());
  header = PreparedHeader(4, 1, 2);
  header.height = 0;
  EXPECT_FALSE(header.IsPrepared());
  EXPECT_FALSE(DataSendHeader().IsPrepared());
}

TEST(FlvSendItemsTest, EveryNalUnitIsAnItemAndOnlyTheFirstIsKey) {
  for (const bool key_frame : {true, false}) {
    VideoEncodeData picture;
    picture.key_frame = key_frame;
    for (size_t size : {10, 20, 30, 40}) picture.units.push_back(Bytes(size, 0x65));
    // The time needs more than 24 bits, so the tag's extension byte is exercised too.
    const std::vector<SendItem> items =
        BuildVideoItems(picture, base::TimeDelta::FromMilliseconds(0x01020304));
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < items.size(); ++i) {
      const uint8_t* tag = items[i].data->data();
      EXPECT_EQ(items[i].kind, SendItem::kVideo);
      EXPECT_EQ(items[i].key, key_frame && i == 0) << i;
      // Type 9, data 5 + 4 + unit bytes, time 0x020304 with extension 0x01, frame type of the
      // picture, then the previous tag size.
      EXPECT_EQ(tag[0], 9);
      // This is the low byte of the 24-bit data size. The sizes run from 19 to 49, so it holds the
      // whole value.
      EXPECT_EQ(tag[3], 9 + (i + 1) * 10);
      EXPECT_EQ(tag[4], 0x02);
      EXPECT_EQ(tag[7], 0x01);
      // The tags of a key picture all say key frame, although only the first item has the key
      // flag.
      EXPECT_EQ(tag[11], key_frame ? 0x17 : 0x27) << i;
      EXPECT_EQ(items[i].data->size(), 11 + 9 + (i + 1) * 10 + 4);
    }
  }
}

TEST(FlvSendItemsTest, EveryAacFrameIsAnAudioItem) {
  AudioEncodeData packet;
  packet.frames = {Bytes(7, 0x21), Bytes(9, 0x21)};
  const std::vector<SendItem> items = BuildAudioItems(packet, base::TimeDelta());
  ASSERT_EQ(items.size(), 2u);
  for (const SendItem& item : items) {
    EXPECT_EQ(item.kind, SendItem::kAudio);
    EXPECT_FALSE(item.key);
    EXPECT_EQ(item.data->data()[0], 8);
    EXPECT_EQ(item.data->data()[11], 0xAF);
    EXPECT_EQ(item.data->data()[12], 1) << "raw AAC";
  }
  // An 11-byte tag header, 2 AAC header bytes, the 9-byte frame and the 4-byte trailing size make
  // 26.
  EXPECT_EQ(items[1].data->size(), 11 + 2 + 9 + 4u);
}

}  // namespace
}  // namespace media
