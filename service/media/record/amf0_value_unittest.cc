/*
 * Checks the encoder in three ways: against literal bytes for each kind, against write procedures
 * that take everything or only part, and against a separate reader for random trees. Most tests
 * build a tree, encode it into a string through Encoded and compare size and bytes, then release
 * the tree themselves. The random test keeps a textual rendering beside each tree while building
 * it, joins all encodings into one file and compares the reader's output with the joined
 * renderings.
 */
#include "service/media/record/amf0_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "testing/media_tools/outside_tool.h"

namespace media {
namespace {

std::string Encoded(const Amf0Value* value) {
  std::string bytes;
  Amf0Value::Write(value, &Amf0WriteToString, &bytes);
  return bytes;
}

// Gives lowercase pairs with single spaces between them. The loop variable is unsigned because a
// byte such as 0xff held in a signed char would be negative and index outside kDigits.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    if (!hex.empty())
      hex += ' ';
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Appends the nodes as they come, without checking for keys, so for an object the caller passes
// key and value in turn. The container owns them afterwards.
Amf0Value* Container(uint8_t kind, std::vector<Amf0Value*> nodes) {
  Amf0Value* value = Amf0Value::NewValue(kind);
  for (Amf0Value* node : nodes)
    EXPECT_TRUE(value->payload.list.Append(node));
  return value;
}

// Dates have no typed creator, so the payload is filled in after NewValue.
Amf0Value* Date(double milliseconds, int16_t zone) {
  Amf0Value* value = Amf0Value::NewValue(AMF0_DATE);
  value->payload.date.milliseconds = milliseconds;
  value->payload.date.time_zone = zone;
  return value;
}

// Each kind's size and bytes.
TEST(Amf0ValueTest, SizesAndBytesOfEveryKind) {
  // The expected bytes are literals, independent of the encoder's helpers. For instance -640 is
  // -1.25 * 2^9: the exponent field is 1023 + 9 = 0x408, the sign bit makes it 0xc08, and the
  // fraction .25 gives the 4 in c0 84.
  const struct {
    const char* name;
    Amf0Value* value;
    const char* hex;
  } cases[] = {
      {"number", Amf0Value::NewNumber(1.5), "00 3f f8 00 00 00 00 00 00"},
      {"negative number", Amf0Value::NewNumber(-640), "00 c0 84 00 00 00 00 00 00"},
      {"boolean", Amf0Value::NewBoolean(), "01 01"},
      {"empty string", Amf0Value::NewString(nullptr, 0), "02 00 00"},
      {"empty text", Amf0Value::NewStringFromText(""), "02 00 00"},
      {"null text", Amf0Value::NewStringFromText(nullptr), "02 00 00"},
      {"string with a NUL", Amf0Value::NewString("a\0b", 3), "02 00 03 61 00 62"},
      {"text", Amf0Value::NewStringFromText("width"), "02 00 05 77 69 64 74 68"},
      {"date", Date(1.0, -60), "0b 3f f0 00 00 00 00 00 00 ff c4"},
      {"empty object", Amf0Value::NewValue(AMF0_OBJECT), "03 00 00 09"},
      {"object", Container(AMF0_OBJECT, {Amf0Value::NewStringFromText("a"),
                                         Amf0Value::NewBoolean()}),
       "03 00 01 61 01 01 00 00 09"},
      {"empty ECMA array", Amf0Value::NewEcmaArray(), "08 00 00 00 00 00 00 09"},
      {"strict array", Container(AMF0_STRICT_ARRAY, {Amf0Value::NewBoolean(),
                                                     Amf0Value::NewStringFromText("x")}),
       "0a 00 00 00 02 01 01 02 00 01 78"},
      {"null marker", Amf0Value::NewValue(5), "05"},
      {"unsupported marker", Amf0Value::NewValue(13), "0d"},
  };
  // EXPECT rather than ASSERT keeps the loop going after a mismatch, so the remaining values are
  // still checked and released.
  for (const auto& c : cases) {
    const std::string bytes = Encoded(c.value);
    EXPECT_EQ(Hex(bytes), c.hex) << c.name;
    EXPECT_EQ(Amf0Value::EncodedSize(c.value), bytes.size()) << c.name;
    Amf0Value::Release(c.value);
  }
  EXPECT_EQ(Amf0Value::EncodedSize(nullptr), 0u);
  // A null value is answered before the procedure is called, so the null user data is not used as
  // a string.
  EXPECT_EQ(Amf0Value::Write(nullptr, &Amf0WriteToString, nullptr), 0u);
  Amf0Value::Release(nullptr);
}

// Five entries are ten nodes; the count field says five.
TEST(Amf0ValueTest, EcmaArrayCountsEntriesNotNodes) {
  Amf0Value* array = Amf0Value::NewEcmaArray();
  for (const char* key : {"a", "b", "c", "d", "e"})
    EXPECT_NE(Amf0Value::EcmaArrayAdd(array, key, Amf0Value::NewNumber(0)), nullptr);
  EXPECT_EQ(array->payload.list.count, 10u);
  const std::string bytes = Encoded(array);
  EXPECT_EQ(Hex(bytes.substr(0, 5)), "08 00 00 00 05");
  // The marker and count take 5 bytes, each entry 2 for the key length, 1 for the key and 9 for
  // the number, and the end 3: 5 + 60 + 3 = 68.
  EXPECT_EQ(bytes.size(), 5u + 5 * (2 + 1 + 9) + 3);
  EXPECT_EQ(Hex(bytes.substr(bytes.size() - 3)), "00 00 09");

  // What cannot take an entry leaves the array as it was and the value with the caller.
  Amf0Value* number = Amf0Value::NewNumber(1);
  Amf0Value* flag = Amf0Value::NewBoolean();
  EXPECT_EQ(Amf0Value::EcmaArrayAdd(number, "k", flag), nullptr);
  EXPECT_EQ(Amf0Value::EcmaArrayAdd(nullptr, "k", number), nullptr);
  EXPECT_EQ(Amf0Value::EcmaArrayAdd(array, "k", nullptr), nullptr);
  EXPECT_EQ(array->payload.list.count, 10u);
  EXPECT_EQ(Hex(Encoded(number)), "00 3f f0 00 00 00 00 00 00");
  // The refused calls left both values with the test, so they are freed apart from the array.
  Amf0Value::Release(flag);
  Amf0Value::Release(number);
  Amf0Value::Release(array);
}

// A marker outside the seven has no payload: whatever its payload bytes hold is not freed
// (ASan reports a free of this pointer).
TEST(Amf0ValueTest, UnknownMarkerReleasesOnlyTheValue) {
  Amf0Value* value = Amf0Value::NewValue(6);
  // The payload is a union. Filling both its string and its list view with junk means that a
  // release treating the marker as either kind would meet a pointer that no allocator returned.
  value->payload.string.length = 4;
  value->payload.string.bytes = reinterpret_cast<char*>(0x10);
  value->payload.list.first = reinterpret_cast<Amf0Node*>(0x20);
  EXPECT_EQ(Amf0Value::EncodedSize(value), 1u);
  EXPECT_EQ(Hex(Encoded(value)), "06");
  Amf0Value::Release(value);
}

// Notes the size of every piece offered and limits how much of each is taken, much as a partial
// file write would.
struct ShortWriter {
  size_t take_at_most;
  std::vector<size_t> offered;
};

size_t WriteShort(const void*, size_t count, void* user_data) {
  auto* writer = static_cast<ShortWriter*>(user_data);
  writer->offered.push_back(count);
  return count < writer->take_at_most ? count : writer->take_at_most;
}

// A procedure that takes less makes Write fall short, and every piece is still offered; an
// empty string's bytes are never offered.
TEST(Amf0ValueTest, ShortWriteFallsShortAndGoesOn) {
  Amf0Value* array = Amf0Value::NewEcmaArray();
  Amf0Value::EcmaArrayAdd(array, "duration", Amf0Value::NewNumber(3));
  Amf0Value::EcmaArrayAdd(array, "", Amf0Value::NewString(nullptr, 0));
  ShortWriter writer{2, {}};
  const size_t written = Amf0Value::Write(array, &WriteShort, &writer);
  // The full encoding is 5 + (2 + 8 + 9) + (2 + 0 + 3) + 3 = 32 bytes.
  EXPECT_LT(written, Amf0Value::EncodedSize(array));
  // Marker, count, key length, key, number marker, number, key length (empty key: no bytes),
  // string marker, string length (no bytes), end.
  EXPECT_EQ(writer.offered, (std::vector<size_t>{1, 4, 2, 8, 1, 8, 2, 1, 2, 3}));
  // The ten offers above, each capped at 2 bytes, come to 17.
  EXPECT_EQ(written, 1u + 2 + 2 + 2 + 1 + 2 + 2 + 1 + 2 + 2);
  Amf0Value::Release(array);
}

TEST(Amf0ValueTest, FileProcedureWritesToTheFile) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath path = dir.GetPath().Append("amf0");
  FILE* file = std::fopen(path.value().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  Amf0Value* text = Amf0Value::NewStringFromText("onMetaData");
  // One marker byte, two length bytes and ten characters make 13.
  EXPECT_EQ(Amf0Value::Write(text, &Amf0WriteToFile, file), 13u);
  // Closing flushes the C buffer; reading the path before that could miss the bytes.
  std::fclose(file);
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(path, &contents));
  EXPECT_EQ(contents, Encoded(text));
  Amf0Value::Release(text);
}

// Random trees of every kind: EncodedSize matches the bytes, and an AMF0 reader written apart
// from this encoder (python3) reads back the tree the test built.
class RandomTree {
 public:
  // The seed fixes the draws, so a seed named in a failure rebuilds the same tree with the same
  // build.
  explicit RandomTree(uint32_t seed) : random_(seed) {}

  // A value and, in `rendering`, how the reader prints it.
  Amf0Value* Make(int depth, std::string* rendering) {
    // Picks 5 to 7 are the containers. They can come up at depths 0 to 3; at depth 4 only picks 0
    // to 4 remain, none of which calls Make again, so the recursion ends.
    const int pick = Draw(0, depth > 3 ? 4 : 7);
    switch (pick) {
      case 0: {
        double number = 0;
        // All 64 bits are drawn, so infinities, denormals and -0.0 can come up beside ordinary
        // numbers.
        const uint64_t bits = (static_cast<uint64_t>(random_()) << 32) | random_();
        std::memcpy(&number, &bits, sizeof(number));
        if (number != number)  // NaN payloads may not survive; any other double does.
          number = 0.25;
        // The rendering holds the bit pattern as an integer, which compares exactly where decimal
        // text could round.
        uint64_t kept = 0;
        std::memcpy(&kept, &number, sizeof(kept));
        *rendering = "N" + std::to_string(kept);
        return Amf0Value::NewNumber(number);
      }
      case 1:
        *rendering = "B1";
        return Amf0Value::NewBoolean();
      case 2: {
        // Text gives at most 300 bytes, so the cast of its size below loses nothing.
        const std::string text = Text();
        *rendering = "S" + HexOf(text);
        return Amf0Value::NewString(text.data(), static_cast<uint16_t>(text.size()));
      }
      case 3: {
        const int marker = std::vector<int>{5, 6, 13}[Draw(0, 2)];
        *rendering = "U" + std::to_string(marker);
        return Amf0Value::NewValue(static_cast<uint8_t>(marker));
      }
      case 4: {
        // The product stays far below 2^53, so the double holds it exactly.
        const double ms = Draw(0, 1 << 30) * 1000.0;
        const auto zone = static_cast<int16_t>(Draw(-720, 720));
        uint64_t bits = 0;
        std::memcpy(&bits, &ms, sizeof(bits));
        *rendering = "D" + std::to_string(bits) + "," + std::to_string(zone);
        return Date(ms, zone);
      }
      case 5:
      case 6: {
        // Both kinds are filled through EcmaArrayAdd. Only the ECMA array's rendering carries the
        // entry count, because only its encoding does.
        const uint8_t kind = pick == 5 ? AMF0_OBJECT : AMF0_ECMA_ARRAY;
        Amf0Value* value = Amf0Value::NewValue(kind);
        const int entries = Draw(0, 5);
        std::string inner;
        for (int i = 0; i < entries; ++i) {
          std::string key = Text();
          if (key.empty())
            key = "k";  // An empty key would read as the end marker before a marker 9.
          std::string part;
          Amf0Value* member = Make(depth + 1, &part);
          EXPECT_NE(Amf0Value::EcmaArrayAdd(value, key.c_str(), member), nullptr);
          inner += (i ? "," : "") + HexOf(key.c_str()) + ":" + part;
        }
        *rendering = (pick == 5 ? "O{" : "E" + std::to_string(entries) + "{") + inner + "}";
        return value;
      }
      default: {
        Amf0Value* value = Amf0Value::NewValue(AMF0_STRICT_ARRAY);
        const int elements = Draw(0, 5);
        std::string inner;
        for (int i = 0; i < elements; ++i) {
          std::string part;
          // Elements have no keys, so each goes straight into the list as one node, and the count
          // written is the number of elements.
          EXPECT_TRUE(value->payload.list.Append(Make(depth + 1, &part)));
          inner += (i ? "," : "") + part;
        }
        *rendering = "A" + std::to_string(elements) + "[" + inner + "]";
        return value;
      }
    }
  }

 private:
  int Draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Up to 300 bytes, NUL-free so a key survives as a C text.
  std::string Text() {
    // The inner draw picks the upper bound, 8 or 300, with equal chance, so short and empty texts
    // stay frequent while some lengths still need the high length byte.
    std::string text(static_cast<size_t>(Draw(0, Draw(0, 1) ? 8 : 300)), 'a');
    for (char& c : text)
      c = static_cast<char>(Draw(1, 255));
    return text;
  }

  // Drops the spaces, so the text "ab" becomes 6162 within a rendering.
  static std::string HexOf(const std::string& bytes) {
    std::string hex = Hex(bytes);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
  }

  // Shared by every nested Make of one tree, so adding or removing a single draw changes what is
  // drawn after it.
  std::mt19937 random_;
};

TEST(Amf0ValueTest, RandomTreesMatchTheirSizeAndAnOutsideReader) {
  // Without python3 the test fails here instead of being skipped.
  ASSERT_TRUE(sorvetil::media_tools::ToolInPath("python3"))
      << sorvetil::media_tools::MissingToolText("python3");
  // The encodings are joined without separators and the renderings one per line, so a single
  // reader run covers all 300 trees. Each AMF0 value shows its own end, so a wrong length or count
  // also upsets the reading of what follows it.
  std::string all;
  std::string expected;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    RandomTree tree(seed);
    std::string rendering;
    Amf0Value* value = tree.Make(0, &rendering);
    const std::string bytes = Encoded(value);
    // ASSERT ends the test at the first wrong size, before the joined file is built from it.
    ASSERT_EQ(Amf0Value::EncodedSize(value), bytes.size()) << "seed " << seed;
    all += bytes;
    expected += rendering + "\n";
    Amf0Value::Release(value);
  }
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath path = dir.GetPath().Append("values.amf0");
  ASSERT_TRUE(base::WriteFile(path, all));
  // Starts as a failure, so the check below passes only when the run reports 0.
  int status = -1;
  // The time limit ends a reader that hangs, and the single quotes keep each path one shell word.
  const std::string read = sorvetil::media_tools::RunCapture(
      "timeout 60 python3 '" SORVETIL_RECORD_TEST_DIR "/amf0_render.py' '" + path.value() + "'",
      &status);
  // The start of the script's output goes into the message, so a reader that failed can be
  // diagnosed from the test log.
  EXPECT_EQ(status, 0) << read.substr(0, 2000);
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace media
