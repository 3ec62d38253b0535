/*
 * Checks the splitting of ids against a table of fixed cases, then the shape of generated ids and
 * the step of their counter.
 */
#include "ipc/channel_name.h"

#include <regex>
#include <string>

#include "gtest/gtest.h"

namespace IPC {
namespace {

// In the NUL case the explicit length 11 keeps the two trailing NULs in the string; they end the
// digits, so the secret is 45. "a\b\c" splits at the first backslash: "a" loses its only
// character, leaving the bare prefix, and "b" is no digit, so the secret is 0.
TEST(ChannelNameTest, NameAndSecretFromTheId) {
  struct Case {
    std::string id;
    std::string pipe;
    std::string socket_file;
    uint32_t secret;
  } cases[] = {
      {"4321.7.5550123\\77", "\\\\.\\pipe\\dravu.4321.7.555012", "dravu.4321.7.555012", 77},
      {"1234.1.5550123\\2147483647", "\\\\.\\pipe\\dravu.1234.1.555012", "dravu.1234.1.555012",
       2147483647u},
      {"abc", "\\\\.\\pipe\\dravu.abc", "dravu.abc", 0},
      {std::string("9.0.12\\45\0\0", 11), "\\\\.\\pipe\\dravu.9.0.1", "dravu.9.0.1", 45},
      {"9.0.12\\x5", "\\\\.\\pipe\\dravu.9.0.1", "dravu.9.0.1", 0},
      {"9.0.12\\99999999999", "\\\\.\\pipe\\dravu.9.0.1", "dravu.9.0.1", 0xFFFFFFFFu},
      {"a\\b\\c", "\\\\.\\pipe\\dravu.", "dravu.", 0},
      // An id must not lead out of the runtime folder.
      {"../../etc/x1\\5", "\\\\.\\pipe\\dravu.../../etc/x", "", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PipeNameForChannelId(c.id), c.pipe) << c.id;
    EXPECT_EQ(SocketFileNameForChannelId(c.id), c.socket_file) << c.id;
    EXPECT_EQ(SecretForChannelId(c.id), c.secret) << c.id;
  }
}

TEST(ChannelNameTest, GeneratedIdsHaveTheirFormAndDiffer) {
  std::string first = GenerateVerifiedChannelID("");
  std::string second = GenerateVerifiedChannelID("");
  // The last group refuses a secret of 0 or one with a leading zero.
  std::regex form(R"((\d+)\.(\d+)\.(\d+)\\([1-9]\d*))");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(first, a, form)) << first;
  ASSERT_TRUE(std::regex_match(second, b, form)) << second;
  EXPECT_EQ(a[1], std::to_string(getpid()));
  // Holds because nothing else takes a number from the counter between the two calls.
  EXPECT_EQ(std::stoul(b[2]), std::stoul(a[2]) + 1) << "the counter moves on";
  EXPECT_LE(std::stoll(a[4]), 2147483647LL);
  EXPECT_NE(SecretForChannelId(first), 0u);
}

}  // namespace
}  // namespace IPC
