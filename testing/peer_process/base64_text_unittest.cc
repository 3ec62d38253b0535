/*
 * Checks the encoder and decoder against known pairs and against each other, then the decoder
 * alone on texts it must refuse.
 */
#include "testing/peer_process/base64_text.h"

#include <string>

#include "gtest/gtest.h"

namespace sorvetil::peer_process {
namespace {

// RFC 4648 section 10, both ways.
TEST(Base64TextTest, StandardVectors) {
  const struct {
    const char* bytes;
    const char* text;
  } kCases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(Base64Decode(c.text), std::string(c.bytes)) << c.text;
  }
}

TEST(Base64TextTest, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  // Three lengths, so that each padding form ends the text once.
  for (size_t length : {bytes.size(), bytes.size() - 1, bytes.size() - 2}) {
    // 256, 255 and 254 bytes leave 1, 0 and 2 over a multiple of three, so the texts end in "==",
    // no padding and "=".
    std::string part = bytes.substr(0, length);
    EXPECT_EQ(Base64Decode(Base64Encode(part)), part) << length;
  }
}

TEST(Base64TextTest, RefusesWhatIsNotPaddedBase64) {
  // In order: two bad lengths, too much padding, a character after padding, a foreign character,
  // the URL alphabet, and a zero byte, kept by the explicit length 4.
  for (const std::string& text :
       {std::string("Zg="), std::string("Zg"), std::string("Z==="), std::string("Zg=a"),
        std::string("Zm9v!A=="), std::string("Zm-_"), std::string("Zm\0v", 4)}) {
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace sorvetil::peer_process
