#include "service/content/logo_png_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace content {
namespace {

using sorvetil::media_tools::ReadFileBytes;
using sorvetil::media_tools::RunCapture;

constexpr char kFailure[] = "Failed to decode the png image.";

// A picture whose every sample differs from its neighbours, with a varying alpha; `filter`
// makes it in a source format from which ffmpeg converts to the case's pixel format.
struct PngKind {
  const char* pix_fmt;
  const char* filter;
  int tolerance;  // Per sample: 0 for 8-bit kinds, 1 where 16 bits are scaled down.
};

const PngKind kKinds[] = {
    {"rgba", "format=rgba,geq=r='X*7':g='Y*11':b='(X+Y)*3':a='255-X*6'", 0},
    {"rgb24", "format=rgba,geq=r='X*7':g='Y*11':b='(X+Y)*3':a='255'", 0},
    {"gray", "format=gray,geq=lum='X*5+Y*3'", 0},
    {"ya8", "format=ya8,geq=lum='X*5+Y*3':a='X*6'", 0},
    {"pal8", "format=rgba,geq=r='mod(X,4)*80':g='mod(Y,3)*120':b='mod(X+Y,2)*200':a='mod(X,2)*255'", 0},
    {"monob", "format=gray,geq=lum='if(mod(X+Y,3),255,0)'", 0},
    {"rgba64be", "format=gbrap16le,geq=r='X*1700+Y*3':g='Y*2800+X':b='(X+Y)*999':a='65535-X*1500'",
     1},
    {"rgb48be", "format=gbrp16le,geq=r='X*1700+Y*3':g='Y*2800+X':b='(X+Y)*999'", 1},
    {"gray16be", "format=gray16le,geq=lum='X*1700+Y*13'", 1},
    {"ya16be", "format=gbrap16le,geq=r='X*1700+Y*13':g='X*1700+Y*13':b='X*1700+Y*13':a='Y*2500'",
     1},
};

class LogoPngDecoderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.CreateUniqueTempDir()); }

  std::string PathOf(const std::string& name) const {
    return dir_.GetPath().Append(name).value();
  }

  // A PNG of the pixel format, made by ffmpeg from the filter's picture; fails the test when
  // ffmpeg is missing or wrote another format.
  std::string MakePng(const std::string& name, const std::string& filter,
                      const std::string& pix_fmt, const std::string& size = "37x23") {
    const std::string path = PathOf(name);
    int status = -1;
    RunCapture("ffmpeg -v error -y -f lavfi -i \"color=size=" + size + ":d=1," + filter +
                   "\" -frames:v 1 -pix_fmt " + pix_fmt + " '" + path + "' 2>&1",
               &status);
    EXPECT_EQ(status, 0) << "ffmpeg could not make " << pix_fmt;
    const std::string probed = RunCapture(
        "ffprobe -v error -show_entries stream=pix_fmt -of default=nw=1:nk=1 '" + path + "'",
        &status);
    EXPECT_EQ(probed, pix_fmt + "\n") << "ffprobe";
    return path;
  }

  base::ScopedTempDir dir_;
};

// ffmpeg's own decoding, turned bottom-up and made RGBA, is the judge of every kind.
TEST_F(LogoPngDecoderTest, EveryKindDecodesAsFfmpegDecodesIt) {
  for (const PngKind& kind : kKinds) {
    SCOPED_TRACE(kind.pix_fmt);
    const std::string path = MakePng(std::string(kind.pix_fmt) + ".png", kind.filter,
                                     kind.pix_fmt);
    int status = -1;
    const std::string reference = RunCapture(
        "ffmpeg -v error -i '" + path + "' -vf vflip -pix_fmt rgba -f rawvideo -", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(reference.size(), 37u * 23u * 4u);

    base::ScopedLogCapture log;
    LogoEntry entry;
    ASSERT_TRUE(DecodeLogoPng(path, &entry));
    EXPECT_EQ(log.Count(kFailure), 0u);
    ASSERT_EQ(entry.picture_width, 37);
    ASSERT_EQ(entry.picture_height, 23);
    ASSERT_TRUE(entry.pixels);
    int largest = 0;
    size_t first_difference = reference.size();
    for (size_t i = 0; i < reference.size(); ++i) {
      const int difference = std::abs(int{entry.pixels[i]} - int{uint8_t(reference[i])});
      if (difference > largest)
        largest = difference;
      if (difference > kind.tolerance && first_difference == reference.size())
        first_difference = i;
    }
    EXPECT_LE(largest, kind.tolerance) << "first at byte " << first_difference << ", largest " << largest;
  }
}

TEST_F(LogoPngDecoderTest, MissingFileIsPassedOverSilently) {
  base::ScopedLogCapture log;
  LogoEntry entry;
  EXPECT_FALSE(DecodeLogoPng(PathOf("absent.png"), &entry));
  EXPECT_FALSE(entry.pixels);
  EXPECT_TRUE(log.lines().empty());
}

// A signature and an IHDR chunk (with its right CRC, from python3's zlib) claiming the size.
std::string HeaderOnlyPng(uint32_t width, uint32_t height) {
  int status = -1;
  const std::string hex = RunCapture(
      "python3 -c \"import struct,zlib,sys; b=struct.pack('>IIBBBBB'," + std::to_string(width) +
          "," + std::to_string(height) +
          ",8,6,0,0,0); c=b'IHDR'+b; "
          "sys.stdout.write((b'\\x89PNG\\r\\n\\x1a\\n'+struct.pack('>I',13)+c+"
          "struct.pack('>I',zlib.crc32(c))).hex())\"",
      &status);
  EXPECT_EQ(status, 0) << "python3";
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Every failure after the file opened logs the text once and leaves no picture; none of them
// allocates the picture a bad header claims.
TEST_F(LogoPngDecoderTest, BadFilesLogOnceAndGiveNoPicture) {
  const std::string good = MakePng("good.png", kKinds[0].filter, "rgba");
  const std::vector<uint8_t> bytes = ReadFileBytes(good);
  ASSERT_GT(bytes.size(), 60u);
  const std::string whole(bytes.begin(), bytes.end());

  std::string bad_crc = whole;
  bad_crc[bad_crc.size() - 20] ^= 0x5a;  // Inside the last IDAT or its CRC.
  std::string zero_width = HeaderOnlyPng(0, 10);
  const struct {
    const char* name;
    std::string contents;
  } kBad[] = {
      {"empty", ""},
      {"text", "not a picture at all"},
      {"signature_only", whole.substr(0, 8)},
      {"cut_in_header", whole.substr(0, 20)},
      {"cut_in_data", whole.substr(0, whole.size() / 2)},
      {"no_end_chunk", whole.substr(0, whole.size() - 12)},
      {"damaged_data", bad_crc},
      {"header_only", HeaderOnlyPng(37, 23)},
      {"zero_width", zero_width},
      {"huge_claim", HeaderOnlyPng(0x7fffffff, 0x7fffffff)},
      {"side_past_limit_claim", HeaderOnlyPng(kMaxLogoSide + 1, 1)},
  };
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.name);
    const std::string path = PathOf(std::string(bad.name) + ".png");
    ASSERT_TRUE(base::WriteFile(base::FilePath(path), bad.contents));
    base::ScopedLogCapture log;
    LogoEntry entry;
    EXPECT_FALSE(DecodeLogoPng(path, &entry));
    EXPECT_FALSE(entry.pixels);
    EXPECT_EQ(log.Count(kFailure), 1u);
  }
}

// A side of 4096 is taken; one more is refused (with its reason logged) before the block
// for it would be allocated.
TEST_F(LogoPngDecoderTest, SidesUpToTheLimitAreTakenLargerAreRefused) {
  const std::string filter = "format=rgba,geq=r='X':g='Y':b='3':a='200'";
  for (const char* size : {"4096x2", "2x4096"}) {
    SCOPED_TRACE(size);
    LogoEntry entry;
    EXPECT_TRUE(DecodeLogoPng(MakePng("ok.png", filter, "rgba", size), &entry));
    EXPECT_TRUE(entry.pixels);
  }
  for (const char* size : {"4097x2", "2x4097"}) {
    SCOPED_TRACE(size);
    base::ScopedLogCapture log;
    LogoEntry entry;
    EXPECT_FALSE(DecodeLogoPng(MakePng("big.png", filter, "rgba", size), &entry));
    EXPECT_FALSE(entry.pixels);
    EXPECT_EQ(log.Count(kFailure), 1u);
    EXPECT_EQ(log.Count("refused"), 1u);
  }
}

}  // namespace
}  // namespace content
