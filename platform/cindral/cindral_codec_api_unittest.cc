// The encoders through the exported functions, as a host calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cindral/cindral_api.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;
// 23040 bytes: 15360 of luma and two chroma planes of 3840 each.
constexpr int kPictureBytes = kWidth * kHeight * 3 / 2;

// Only the group length varies between tests. At 15 pictures a second, a gop_size of 5 asks for a
// key picture every third of a second.
std::string VideoParams(int gop_size) {
  return "{\"codecParams\":{\"frame_rate\":\"15\",\"gop_size\":\"" + std::to_string(gop_size) +
         "\",\"height\":\"96\",\"max_bits_rate\":\"400000\",\"preset\":\"faster\","
         "\"video_bits_rate\":\"200000\",\"video_codec_id\":\"28\",\"width\":\"160\"}}";
}

// With 2048 sample frames of two channels, one 16-bit input is 2048 x 2 x 2 = 8192 bytes.
constexpr char kAudioParams[] =
    "{\"codecParams\":{\"audio_bits_rate\":\"24000\",\"audio_codec_id\":\"86018\","
    "\"frame_size\":\"2048\",\"in_channel_count\":\"2\",\"in_sample_rate\":\"44100\","
    "\"out_channel_count\":\"2\",\"out_sample_rate\":\"44100\"}}";

// Frees the codec also when a failed ASSERT leaves the test early.
struct CodecDeleter {
  void operator()(CdrtcCodec* codec) const { cdrtcFFDeleteCodec(codec); }
};
using Codec = std::unique_ptr<CdrtcCodec, CodecDeleter>;

// The result may be null; the refusal tests compare it with nullptr.
Codec MakeCodec(int media, const std::string& params) {
  return Codec(cdrtcFFCreateCodec(CDRTC_CODEC_ENCODE, media, 0, params.c_str(), 0, 0));
}

// A moving gradient, so that pictures differ.
std::vector<uint8_t> Picture(int index) {
  // The chroma planes keep the neutral value 128; only the luma is overwritten below, and its sums
  // wrap at 256.
  std::vector<uint8_t> picture(kPictureBytes, 128);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      picture[static_cast<size_t>(y * kWidth + x)] = static_cast<uint8_t>(x + y + 3 * index);
  return picture;
}

// The output area with guard bytes behind `capacity`, and the result of one call.
struct Encoded {
  int result = 0;
  // No frame type of the interface is -1, so a value left at -1 shows that the call wrote none.
  int frame_type = -1;
  std::vector<uint8_t> area;
  bool GuardIntact(int capacity) const {
    for (size_t i = static_cast<size_t>(capacity); i < area.size(); ++i)
      if (area[i] != 0xEE) return false;
    return true;
  }
};

Encoded Process(CdrtcCodec* codec, const void* input, int input_size, int capacity) {
  Encoded encoded;
  // The 64 bytes past the capacity are really allocated, so an overrun of up to that length shows
  // up as a changed 0xEE instead of damaging other memory.
  encoded.area.assign(static_cast<size_t>(capacity) + 64, 0xEE);
  uint8_t* output = encoded.area.data();
  encoded.result =
      cdrtcFFCodecProcess(codec, input, input_size, &output, capacity, &encoded.frame_type);
  EXPECT_EQ(output, encoded.area.data()) << "the output pointer is the caller's";
  return encoded;
}

Encoded EncodePicture(CdrtcCodec* codec, std::vector<uint8_t>* picture, int capacity) {
  // The planes lie one behind the other: the second starts at byte 15360 and the third at 15360 x
  // 5 / 4 = 19200.
  uint8_t* planes[3] = {picture->data(), picture->data() + kWidth * kHeight,
                        picture->data() + kWidth * kHeight * 5 / 4};
  return Process(codec, planes, kPictureBytes, capacity);
}

// The NAL unit types of an Annex B picture, in order.
std::vector<int> UnitTypes(const uint8_t* data, int size) {
  std::vector<int> types;
  // Looks for the three-byte start code; a four-byte one is matched from its second zero. The
  // bound leaves room for the header byte, whose low five bits are the type: 0x65 gives 5, an IDR
  // slice.
  for (int i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      types.push_back(data[i + 3] & 0x1F);
      // Together with the loop's own step this moves on to the header byte, past the start code
      // just matched.
      i += 2;
    }
  }
  return types;
}

TEST(CindralCodecApiTest, RefusesBadArguments) {
  EXPECT_EQ(cdrtcFFCreateCodec(0, CDRTC_MEDIA_VIDEO, 0, VideoParams(15).c_str(), 0, 0), nullptr);
  EXPECT_EQ(cdrtcFFCreateCodec(CDRTC_CODEC_ENCODE, 2, 0, VideoParams(15).c_str(), 0, 0), nullptr);
  EXPECT_EQ(cdrtcFFCreateCodec(CDRTC_CODEC_ENCODE, CDRTC_MEDIA_VIDEO, 0, nullptr, 0, 0), nullptr);
  EXPECT_EQ(MakeCodec(CDRTC_MEDIA_VIDEO, kAudioParams), nullptr);
  EXPECT_EQ(MakeCodec(CDRTC_MEDIA_AUDIO, VideoParams(15)), nullptr);
  std::string unknown_preset = VideoParams(15);
  // Both words have six letters and only the preset changes, so the rest of the text stays valid
  // and the refusal comes from the name.
  unknown_preset.replace(unknown_preset.find("faster"), 6, "sooner");
  EXPECT_EQ(MakeCodec(CDRTC_MEDIA_VIDEO, unknown_preset), nullptr);
  cdrtcFFDeleteCodec(nullptr);

  Codec video = MakeCodec(CDRTC_MEDIA_VIDEO, VideoParams(15));
  ASSERT_NE(video, nullptr);
  std::vector<uint8_t> picture = Picture(0);
  // Only the middle plane is missing, which a check of the first pointer alone would let through.
  uint8_t* planes[3] = {picture.data(), nullptr, picture.data()};
  uint8_t area[16];
  uint8_t* output = area;
  uint8_t* no_area = nullptr;
  int type = 99;
  EXPECT_EQ(cdrtcFFCodecProcess(nullptr, planes, kPictureBytes, &output, 16, &type), -1);
  EXPECT_EQ(type, CDRTC_FRAME_NONE);
  // Set to a value the interface does not use, so that the check below proves the failing call
  // wrote the type itself.
  type = 99;
  EXPECT_EQ(cdrtcFFCodecProcess(video.get(), planes, kPictureBytes, &output, 16, &type), -1);
  EXPECT_EQ(type, CDRTC_FRAME_NONE);
  EXPECT_EQ(cdrtcFFCodecProcess(video.get(), planes, kPictureBytes, nullptr, 16, &type), -1);
  EXPECT_EQ(cdrtcFFCodecProcess(video.get(), planes, kPictureBytes, &no_area, 16, &type), -1);
  EXPECT_EQ(cdrtcFFCodecProcess(video.get(), planes, kPictureBytes, &output, 0, &type), -1);
  EXPECT_EQ(cdrtcFFCodecProcess(video.get(), nullptr, kPictureBytes, &output, 16, &type), -1);
  // From here on all three planes are present, so the missing plane no longer explains a refusal.
  planes[1] = picture.data();
  EXPECT_EQ(cdrtcFFCodecProcess(video.get(), planes, kPictureBytes - 1, &output, 16, &type), -1);
  EXPECT_EQ(cdrtcFFCodecProcess(video.get(), planes, -5, &output, 16, &type), -1);
}

TEST(CindralCodecApiTest, EveryPictureComesOutAtOnceWithKeyPicturesEveryGroup) {
  Codec codec = MakeCodec(CDRTC_MEDIA_VIDEO, VideoParams(5));
  ASSERT_NE(codec, nullptr);
  // Twenty seconds of pictures: the pattern holds all the way.
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> picture = Picture(i);
    // The capacity is 163840 bytes, about seven times the raw picture, so the size of the result
    // should not be what limits this test.
    const Encoded encoded = EncodePicture(codec.get(), &picture, kWidth * 1024);
    ASSERT_GT(encoded.result, 0) << i;
    EXPECT_TRUE(encoded.GuardIntact(kWidth * 1024));
    const std::vector<int> types = UnitTypes(encoded.area.data(), encoded.result);
    if (i % 5 == 0) {
      EXPECT_EQ(encoded.frame_type, CDRTC_FRAME_KEY) << i;
      // The packetizer finds the parameter sets in front of the IDR slice.
      ASSERT_GE(types.size(), 3u);
      // Type 5 is an IDR slice, 7 the SPS and 8 the PPS. With the slice last, both sets found
      // below must stand before it.
      EXPECT_EQ(types[types.size() - 1], 5);
      EXPECT_NE(std::find(types.begin(), types.end(), 7), types.end());
      EXPECT_NE(std::find(types.begin(), types.end(), 8), types.end());
    } else {
      EXPECT_EQ(encoded.frame_type, CDRTC_FRAME_DELTA) << i;
      EXPECT_EQ(std::count(types.begin(), types.end(), 5), 0);
      EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0);
    }
  }
}

TEST(CindralCodecApiTest, WritesNothingBeyondTheCapacity) {
  Codec video = MakeCodec(CDRTC_MEDIA_VIDEO, VideoParams(15));
  ASSERT_NE(video, nullptr);
  std::vector<uint8_t> picture = Picture(0);
  // An IDR picture with its parameter sets is far larger than 32 bytes.
  const Encoded cut = EncodePicture(video.get(), &picture, 32);
  EXPECT_EQ(cut.result, -1);
  EXPECT_TRUE(cut.GuardIntact(32));
  // Stricter than the guard check: the 32 bytes the encoder was allowed to use are untouched as
  // well, so a result that does not fit leaves no partial picture behind.
  EXPECT_TRUE(std::all_of(cut.area.begin(), cut.area.end(), [](uint8_t b) { return b == 0xEE; }));

  Codec audio = MakeCodec(CDRTC_MEDIA_AUDIO, kAudioParams);
  ASSERT_NE(audio, nullptr);
  std::vector<uint8_t> pcm(8192);
  // Varied bytes make a loud, uneven signal rather than silence, and the two bytes of room below
  // are too few for its frame.
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<uint8_t>(i * 37);
  const Encoded audio_cut = Process(audio.get(), pcm.data(), 8192, 2);
  EXPECT_EQ(audio_cut.result, -1);
  EXPECT_TRUE(audio_cut.GuardIntact(2));
}

TEST(CindralCodecApiTest, EveryAudioInputGivesExactlyOneFrame) {
  Codec codec = MakeCodec(CDRTC_MEDIA_AUDIO, kAudioParams);
  ASSERT_NE(codec, nullptr);
  // A 1 kHz tone, 16-bit stereo: 8192 bytes per input.
  for (int input = 0; input < 20; ++input) {
    std::vector<int16_t> pcm(2048 * 2);
    for (int frame = 0; frame < 2048; ++frame) {
      // Time counts on across the inputs, so the tone has no jump where one input ends and the
      // next begins.
      const double t = (input * 2048 + frame) / 44100.0;
      pcm[2 * frame] = pcm[2 * frame + 1] =
          static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000 * t));
    }
    const Encoded encoded = Process(codec.get(), pcm.data(), 8192, 262144);
    ASSERT_GT(encoded.result, 0) << input;
    // 6144 bits are 768 bytes.
    EXPECT_LE(encoded.result, 768) << "one mono frame is at most 6144 bits";
    EXPECT_EQ(encoded.frame_type, CDRTC_FRAME_AUDIO);
  }
  // 24- and 32-bit samples are told from the size; other sizes are not one input.
  std::vector<uint8_t> wide(2048 * 2 * 4, 0);
  // Three bytes a sample make 12288 bytes and four make 16384, which is the whole buffer.
  EXPECT_GT(Process(codec.get(), wide.data(), 2048 * 2 * 3, 262144).result, 0);
  EXPECT_GT(Process(codec.get(), wide.data(), 2048 * 2 * 4, 262144).result, 0);
  // 4096 would mean one byte a sample and 20480 five, while 8191 is one byte short of a 16-bit
  // input. 20480 is also more than the buffer holds, so it has to be refused before any sample is
  // read.
  for (int size : {4410, 8191, 2048 * 2, 2048 * 2 * 5, 0, -8192})
    EXPECT_EQ(Process(codec.get(), wide.data(), size, 262144).result, -1) << size;
}

}  // namespace
