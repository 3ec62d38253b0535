/*
 * Checks how a stream id is read from its two text forms and written back as hex. The length of
 * the text picks the form: 32 characters are read as hex pairs, any other length as a clamped
 * decimal. Most tests parse a text and compare ToString(), which shows byte 15 first; some look at
 * the bytes themselves, because that order is the one sent in packets.
 */
#include "engine/transport/common/stream_id.h"

#include <cstring>
#include <ostream>
#include <string>

#include "engine/transport/common/hex_fixture.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using test::FromHex;
using test::ToHexText;
using test::WithoutBlanks;

TEST(StreamIdTest, HexTextGivesBytesMostSignificantFirstAndRoundTrips) {
  const std::string text = "000102030405060708090a0b0c0d0e0f";
  StreamId id;
  EXPECT_EQ(0, id.FromString(text));
  EXPECT_EQ(0x00, id.bytes[15]);
  EXPECT_EQ(0x0F, id.bytes[0]);
  // Storage order is the wire order.
  EXPECT_EQ(ToHexText(FromHex("0F0E0D0C0B0A09080706050403020100").data(), 16),
            ToHexText(id.bytes, 16));
  EXPECT_EQ(text, id.ToString());

  // The 8 spare bytes and the 'x' filling expose a missing terminator: the string read back would
  // then not end after 32 digits.
  char hex[StreamId::kHexLength + 8];
  std::memset(hex, 'x', sizeof(hex));
  // Compares addresses, not text: ToHex must return the pointer it was given.
  EXPECT_EQ(hex, id.ToHex(hex));
  EXPECT_EQ(text, std::string(hex));  // terminated right after the 32 digits
}

TEST(StreamIdTest, UpperCaseHexIsReadAndWrittenLowerCase) {
  StreamId id;
  id.FromString("FFEEDDCCBBAA99887766554433221100");
  EXPECT_EQ(0xFF, id.bytes[15]);
  EXPECT_EQ(0x00, id.bytes[0]);
  EXPECT_EQ("ffeeddccbbaa99887766554433221100", id.ToString());
}

// Every text that is not 32 characters long is a decimal number in bytes 0-3.
struct DecimalCase {
  const char* text;
  const char* expected_hex_text;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter as its text.
void PrintTo(const DecimalCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class StreamIdDecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(StreamIdDecimalTest, ReadsAsClampedInt32) {
  StreamId id;
  id.FromString(GetParam().text);
  EXPECT_EQ(GetParam().expected_hex_text, id.ToString()) << "text \"" << GetParam().text << "\"";
}

// Reading stops at the first non-digit, so "77x9" gives 77 (0x4d) and "- 5" gives 0, as a blank
// follows the sign. Values beyond int32 stop at 7fffffff or 80000000. A negative number fills just
// bytes 0-3: "-1" is not sign-extended into the upper twelve. The 33-character text is read up to
// its 'a' as 102030405060708090, which clamps to 7fffffff.
INSTANTIATE_TEST_SUITE_P(
    Texts, StreamIdDecimalTest,
    testing::Values(
        DecimalCase{"12345", "000000000000000000000000" "00003039"},
        DecimalCase{"0", "000000000000000000000000" "00000000"},
        DecimalCase{"", "000000000000000000000000" "00000000"},
        DecimalCase{"abc", "000000000000000000000000" "00000000"},
        DecimalCase{"-", "000000000000000000000000" "00000000"},
        DecimalCase{"- 5", "000000000000000000000000" "00000000"},
        DecimalCase{" \t\n+42", "000000000000000000000000" "0000002a"},
        DecimalCase{"  -1", "000000000000000000000000" "ffffffff"},
        DecimalCase{"77x9", "000000000000000000000000" "0000004d"},
        DecimalCase{"2147483647", "000000000000000000000000" "7fffffff"},
        DecimalCase{"2147483648", "000000000000000000000000" "7fffffff"},
        DecimalCase{"99999999999999999999999999999", "000000000000000000000000" "7fffffff"},
        DecimalCase{"-2147483648", "000000000000000000000000" "80000000"},
        DecimalCase{"-2147483649", "000000000000000000000000" "80000000"},
        DecimalCase{"-99999999999999999999999", "000000000000000000000000" "80000000"},
        // 31 and 33 characters are not the hex form, whatever they look like.
        DecimalCase{"0000000000000000000000000000012", "000000000000000000000000" "0000000c"},
        DecimalCase{"000102030405060708090a0b0c0d0e0f0",
                    "000000000000000000000000" "7fffffff"}));

// 12345 is 0x3039, so byte 0 is 39 and byte 1 is 30.
TEST(StreamIdTest, DecimalBytesAreLittleEndianThenZeros) {
  StreamId id;
  id.FromString("12345");
  EXPECT_EQ(WithoutBlanks("39 30 00 00" "000000000000000000000000"), ToHexText(id.bytes, 16));
}

// A decimal text sets just bytes 0-3, so without clearing first, bytes 4-15 would keep the earlier
// ff.
TEST(StreamIdTest, ParsingReplacesTheWholeEarlierValue) {
  StreamId id;
  id.FromString("ffffffffffffffffffffffffffffffff");
  id.FromString("7");
  EXPECT_EQ("00000000000000000000000000000007", id.ToString());
}

TEST(StreamIdTest, NonHexPairsOfAHexLengthTextGiveZero) {
  StreamId id;
  // "zz" and "0g" are not hex pairs; "ab" at the end is.
  id.FromString("zz0g0102030405060708090a0b0c0dab");
  // One bad digit zeroes its whole byte, and the pairs after it keep their positions.
  EXPECT_EQ("00000102030405060708090a0b0c0dab", id.ToString());

  // Bytes that are no characters at all, a zero byte among them, are read without harm.
  std::string odd(32, '\xFF');
  // The zero sits inside the text; the length still counts 32 characters, so the hex form is
  // chosen.
  odd[3] = '\0';
  // The last pair is the one valid pair and lands in byte 0.
  odd.replace(30, 2, "7f");
  id.FromString(odd);
  EXPECT_EQ("0000000000000000000000000000007f", id.ToString());
}

TEST(StreamIdTest, DefaultIsZero) {
  EXPECT_EQ("00000000000000000000000000000000", StreamId().ToString());
}

}  // namespace
}  // namespace ostrel
