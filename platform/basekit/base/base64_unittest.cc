/*
 * Checks the encoder and decoder against fixed vectors in both directions, then compares the
 * encoder with Python's over many lengths. Refused inputs are checked for two things, the false
 * result and an output string left untouched.
 */
#include "base/base64.h"

#include <string>

#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// RFC 4648 section 10, plus bytes that are not text.
TEST(Base64Test, EncodesTheStandardVectorsAndDecodesThemBack) {
  const struct {
    // A std::string and not a char pointer, because one case begins with a NUL byte that would end
    // a C string at length 0.
    std::string plain;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"\\\\?\\usb#vid_046d&pid_0825", "XFw/XHVzYiN2aWRfMDQ2ZCZwaWRfMDgyNQ=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    // Stale content shows that a successful decode replaces the output, even with an empty result.
    std::string decoded = "old";
    ASSERT_TRUE(Base64Decode(c.encoded, &decoded));
    EXPECT_EQ(decoded, c.plain);
  }
}

TEST(Base64Test, DecodingRefusesWhatNoEncoderWrites) {
  // In "Zh==" the 'h' is 33, binary 100001, so four unused low bits hold 0001 instead of zeros.
  for (const char* bad : {"Zg=", "Zg", "Zm9", "Z===", "Zh==", "Zm9=", "Zm-v", "Zm9v\n", "=Zm9",
                          "Zg==Zg==", "Zm 9"}) {
    SCOPED_TRACE(bad);
    std::string out = "kept";
    EXPECT_FALSE(Base64Decode(bad, &out));
    EXPECT_EQ(out, "kept");
  }
}

// python3's base64 module, as an independent encoder, agrees on every length 0 to 300 of
// every byte value.
TEST(Base64Test, AgreesWithPython) {
  ASSERT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
  std::string bytes;
  // 37 is odd, so the low byte takes all 256 values before it repeats.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  std::string ours;
  for (size_t n = 0; n <= bytes.size(); ++n) ours += Base64Encode(bytes.substr(0, n)) + "\n";
  int status = -1;
  const std::string python = testing::RunPython(
      "import base64, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "for n in range(len(data) + 1):\n"
      "    print(base64.standard_b64encode(data[:n]).decode())\n",
      bytes, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(python, ours);
}

}  // namespace
}  // namespace base
