/*
 * Compares SuperFastHash with a Python implementation run on the same inputs, then checks empty
 * and null input and the Hash wrapper. Inputs travel to the script as lines of hexadecimal, and
 * its decimal answers are read back in the same order. The comparison needs python3.
 */
#include "base/strings/super_fast_hash.h"

#include <sstream>
#include <string>
#include <vector>

#include "base/process/tool_output_for_testing.h"
#include "base/test/hex_text.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// An independent rendering of the published algorithm, in Python, including the trailing
// bytes taken as signed chars.
const char kPythonHash[] = R"(
import sys
M = 0xFFFFFFFF
def sb(b): return (b - 256 if b > 127 else b) & M
def h(data):
    n = len(data)
    if n == 0: return 0
    v = n
    rem = n & 3
    i = 0
    for _ in range(n >> 2):
        v = (v + (data[i] | data[i+1] << 8)) & M
        tmp = (((data[i+2] | data[i+3] << 8) << 11) & M) ^ v
        v = ((v << 16) & M) ^ tmp
        v = (v + (v >> 11)) & M
        i += 4
    if rem == 3:
        v = (v + (data[i] | data[i+1] << 8)) & M
        v ^= (v << 16) & M
        v ^= (sb(data[i+2]) << 18) & M
        v = (v + (v >> 11)) & M
    elif rem == 2:
        v = (v + (data[i] | data[i+1] << 8)) & M
        v ^= (v << 11) & M
        v = (v + (v >> 17)) & M
    elif rem == 1:
        v = (v + sb(data[i])) & M
        v ^= (v << 10) & M
        v = (v + (v >> 1)) & M
    v ^= (v << 3) & M; v = (v + (v >> 5)) & M
    v ^= (v << 4) & M; v = (v + (v >> 17)) & M
    v ^= (v << 25) & M; v = (v + (v >> 6)) & M
    return v
for line in open(sys.argv[1]).read().split('\n'):
    if line: print(h(bytes.fromhex(line)))
)";

TEST(SuperFastHashTest, MatchesIndependentImplementation) {
  ASSERT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
  // Every remainder length, high bytes in the tail, and device-id-like texts.
  std::vector<std::string> inputs = {
      "a", "ab", "abc", "abcd", "abcde", "\xFF", "x\xFF", "xy\x80", "\x80\x81\x82\x83\x84",
      "\\\\?\\usb#vid_046d&pid_0825#6&1b0e5ca&0&2#{65e8773d-8f56-11d0-a3b9-00a0c9223196}",
      "{0.0.1.00000000}.{d6b8c1a2-3f7e-4d2b-9f3e-1a2b3c4d5e6f}", std::string(1000, '\xC3'),
  };
  std::ostringstream input;
  // Hexadecimal keeps bytes such as 0xFF and the backslashes intact in a text file, and one line
  // per input keeps the answers aligned with the inputs.
  for (const std::string& text : inputs) input << HexText(text) << '\n';
  std::istringstream expected(testing::RunPython(kPythonHash, input.str()));
  for (const std::string& text : inputs) {
    uint32_t want = 0;
    // Extraction fails when the script printed too little, which stops the test here instead of
    // comparing against 0.
    ASSERT_TRUE(expected >> want) << "python gave no value for " << HexText(text);
    EXPECT_EQ(want, SuperFastHash(text.data(), text.size())) << HexText(text);
  }
}

TEST(SuperFastHashTest, EmptyIsZeroAndEqualTextsHashEqual) {
  EXPECT_EQ(0u, SuperFastHash("", 0));
  // The null check wins over the length, so the claimed 5 bytes are never read.
  EXPECT_EQ(0u, SuperFastHash(nullptr, 5));
  // The literal converts to a temporary std::string, so both calls hash the same 8 bytes.
  EXPECT_EQ(Hash("camera-1"), Hash(std::string("camera-1")));
  EXPECT_NE(Hash("camera-1"), Hash("camera-2"));
}

}  // namespace
}  // namespace base
