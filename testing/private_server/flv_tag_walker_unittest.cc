/*
 * Builds FLV streams byte by byte and feeds them to FlvTagWalker in pieces of a chosen size, then
 * compares the tags handed over with the tags put in. Tag makes one tag, Join puts tags behind a
 * file header, and Walk runs the feeding and keeps what the callback saw next to the walker, so
 * that a test can check both. The last test takes its stream from ffmpeg and its expected counts
 * from ffprobe instead, which checks the walker against an independent reading of the format.
 */
#include "testing/private_server/flv_tag_walker.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/private_server/sink_test_packets.h"

namespace sorvetil::private_server {
namespace {

using test::AppendU32;
using test::Bytes;
using test::Join;
using media_tools::MissingToolText;
using media_tools::ReadFileBytes;
using media_tools::RunCapture;
using media_tools::ToolInPath;

// Byte 3 is the version, byte 8 the header size (9), and the last four bytes are PreviousTagSize0,
// so the first tag starts at offset 13. The fault cases below patch single bytes of copies by
// these offsets.
const Bytes kFileHeader = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};

// One tag of `size` data bytes, its previous tag size `previous` (11 + size when 0).
Bytes Tag(uint8_t type, uint32_t timestamp, uint32_t size, uint32_t previous = 0) {
  // Sizes and timestamps are big-endian. The timestamp's low 24 bits come first and its top byte
  // after them: 0x01000002 is written as 00 00 02 01. The three closing zeros are the stream id.
  Bytes tag = {type,
               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
               static_cast<uint8_t>(size),
               static_cast<uint8_t>(timestamp >> 16), static_cast<uint8_t>(timestamp >> 8),
               static_cast<uint8_t>(timestamp), static_cast<uint8_t>(timestamp >> 24),
               0, 0, 0};
  for (uint32_t i = 0; i < size; ++i) tag.push_back(static_cast<uint8_t>(i * 7));
  // Zero is taken to mean "the right value", so a case that wants a wrong previous tag size has to
  // pass a nonzero one.
  AppendU32(previous != 0 ? previous : 11 + size, &tag);
  return tag;
}

// Copies the plain fields of a tag and leaves out its data pointer, so the record does not depend
// on how long the walker keeps the bytes.
struct Seen {
  uint8_t type;
  uint32_t timestamp;
  uint32_t size;
  bool operator==(const Seen&) const = default;
};

// The walk of `stream` fed in pieces of `step` bytes.
struct Walk {
  // The callback writes to `seen` through `this`. `step` must not be 0, or the loop would not
  // advance. The last piece may be shorter: 15 bytes in steps of 4 go in as 4, 4, 4 and 3.
  Walk(const Bytes& stream, size_t step)
      : walker([this](const FlvTag& tag) { seen.push_back({tag.type, tag.timestamp, tag.size}); }) {
    // The result of Feed is ignored on purpose of the loop: after a fault the rest of the stream
    // is still offered, and nothing more may come out of it.
    for (size_t at = 0; at < stream.size(); at += step)
      walker.Feed(stream.data() + at, std::min(step, stream.size() - at));
  }
  // A copy's callback would still point at the `seen` of the object it was copied from.
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Declared before the walker, so it exists before the callback can run and outlives it.
  std::vector<Seen> seen;
  FlvTagWalker walker;
};

TEST(FlvTagWalkerTest, HandsOverEveryTagWhateverThePieces) {
  // The third tag has no data, so its body stage waits for the previous tag size alone. The fourth
  // needs the timestamp's extension byte.
  const Bytes stream = Join({kFileHeader, Tag(18, 0, 110), Tag(9, 0, 40), Tag(8, 23, 0),
                             Tag(9, 0x01000002, 3000)});
  const std::vector<Seen> expected = {
      {18, 0, 110}, {9, 0, 40}, {8, 23, 0}, {9, 0x01000002, 3000}};
  // Step 1 splits every field, 11 is the length of a tag header, 13 ends exactly at the first tag,
  // and the full size brings all four tags in a single call.
  for (size_t step : {size_t{1}, size_t{4}, size_t{11}, size_t{13}, stream.size()}) {
    SCOPED_TRACE("step " + std::to_string(step));
    Walk walk(stream, step);
    EXPECT_EQ(walk.seen, expected);
    EXPECT_EQ(walk.walker.error(), "");
    EXPECT_TRUE(walk.walker.at_boundary());
    EXPECT_EQ(walk.walker.tags(), 4u);
  }
}

TEST(FlvTagWalkerTest, FaultsStopTheWalk) {
  struct Case {
    const char* name;
    Bytes stream;
    const char* error;
  };
  Bytes not_flv = kFileHeader;
  not_flv[0] = 'G';
  Bytes version_2 = kFileHeader;
  version_2[3] = 2;
  Bytes header_size_10 = kFileHeader;
  header_size_10[8] = 10;
  Bytes previous_0_nonzero = kFileHeader;
  previous_0_nonzero[12] = 1;
  // Tags are numbered from 0 in the error text, so the type 7 tag after one good tag is "tag 1". A
  // tag of 4 data bytes should be followed by 15, which makes 16 the off-by-one value.
  const Case cases[] = {
      {"not FLV", Join({not_flv, Tag(9, 0, 4)}), "not an FLV"},
      {"version 2", Join({version_2, Tag(9, 0, 4)}), "not an FLV"},
      {"header size 10", Join({header_size_10, Tag(9, 0, 4)}), "file header size"},
      {"PreviousTagSize0 not 0", Join({previous_0_nonzero, Tag(9, 0, 4)}), "file header size"},
      {"tag type 7", Join({kFileHeader, Tag(9, 0, 4), Tag(7, 0, 4)}), "tag type 7 at tag 1"},
      {"previous tag size off by one", Join({kFileHeader, Tag(9, 0, 4, 16), Tag(9, 0, 4)}),
       "previous tag size 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk walk(c.stream, 5);
    EXPECT_NE(walk.walker.error().find(c.error), std::string::npos) << walk.walker.error();
    // The type 7 case has one sound tag before its fault; a second tag would mean the walk went
    // on.
    EXPECT_LE(walk.seen.size(), 1u);
    // Even a well-formed file header must be refused now, as a fault cannot be undone by good
    // input.
    EXPECT_FALSE(walk.walker.Feed(kFileHeader.data(), kFileHeader.size()));
  }
}

TEST(FlvTagWalkerTest, TruncatedTagIsNotHandedOver) {
  const Bytes whole = Join({kFileHeader, Tag(9, 0, 100)});
  // The cuts fall inside the file header, inside the first tag header (13 + 5), and one byte
  // before the end, where just the previous tag size is incomplete.
  for (size_t keep : {size_t{5}, size_t{13 + 5}, whole.size() - 1}) {
    Walk walk(Bytes(whole.begin(), whole.begin() + keep), 3);
    EXPECT_TRUE(walk.seen.empty());
    // A short stream is no fault, since more bytes could still come; at_boundary() is what reveals
    // the cut.
    EXPECT_EQ(walk.walker.error(), "");
    EXPECT_FALSE(walk.walker.at_boundary()) << keep;
  }
}

// ffmpeg's FLV muxer writes one tag per packet, after the metadata and the two sequence
// headers, and ends the video with an end-of-sequence tag: the walk must find exactly what
// ffprobe lists besides those.
TEST(FlvTagWalkerTest, AgreesWithFfprobeOnAnFfmpegFile) {
  ASSERT_TRUE(ToolInPath("ffmpeg")) << MissingToolText("ffmpeg");
  ASSERT_TRUE(ToolInPath("ffprobe")) << MissingToolText("ffprobe");
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char dir[] = "/tmp/flv_walker_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/clip.flv";
  int status = -1;
  RunCapture("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
             "sine=frequency=440:sample_rate=44100 -t 2 -c:v libx264 -bf 0 -preset ultrafast "
             "-c:a aac -f flv -y " + file, &status);
  ASSERT_EQ(status, 0);
  const std::string listing = RunCapture(
      "ffprobe -v error -show_entries packet=codec_type -of csv=p=0 " + file, &status);
  ASSERT_EQ(status, 0);
  const uint64_t audio = test::CountLines(listing, "audio");
  const uint64_t video = test::CountLines(listing, "video");
  // Two seconds at 30 frames per second give about 60 video packets, so these floors catch a clip
  // or listing that came out nearly empty.
  ASSERT_GT(video, 50u);
  ASSERT_GT(audio, 50u);
  // Indexed directly by tag type; 19 slots make 18, script data, the last valid index.
  uint64_t counted[19] = {};
  FlvTagWalker walker([&](const FlvTag& tag) { ++counted[tag.type]; });
  const Bytes bytes = ReadFileBytes(file);
  EXPECT_TRUE(walker.Feed(bytes.data(), bytes.size())) << walker.error();
  EXPECT_TRUE(walker.at_boundary());
  EXPECT_EQ(counted[9], video + 2);  // and the AVC sequence header and end of sequence
  EXPECT_EQ(counted[8], audio + 1);  // and the AAC sequence header
  EXPECT_EQ(counted[18], 1u);
  RunCapture("rm -rf " + std::string(dir));
}

}  // namespace
}  // namespace sorvetil::private_server
