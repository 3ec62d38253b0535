/*
 * Checks three pieces of the service's start: trimming the log, writing the command line without
 * its secret, and finding the run mode. The trimming works on real files in a temporary folder,
 * and the other two compare returned values with fixed expectations.
 */
#include "service/content/initialize_process.h"

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/command_line.h"
#include "gtest/gtest.h"
#include "service/content/broadcast_loop.h"
#include "service/content/content_main_runner_impl.h"
#include "service/content/register_main.h"

namespace content {
namespace {

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // The first term alone repeats every 26 bytes; the second moves the letters on by one per 4096
  // bytes, so a tail cut 26 bytes off would not match. At i = 4096 the sum is 28673, which leaves
  // 21, a 'v' instead of a 'u'.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

TEST(TrimLogFileTest, ALogAtTheLimitKeepsItsLastHalf) {
  constexpr int64_t kLimit = 0x100000;
  struct Case {
    size_t size;
    bool trimmed;
  };
  // One byte below the limit stays whole, while exactly the limit is cut to 0x80000 bytes. The
  // last size is no round number: its kept part starts at offset 0x100003.
  const Case cases[] = {{0, false}, {0x100000 - 1, false}, {0x100000, true}, {0x180003, true}};
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath log = dir.GetPath().Append("tovani.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = Pattern(c.size);
    ASSERT_TRUE(base::WriteFile(log, content));
    TrimLogFile(log, kLimit);
    std::string after;
    ASSERT_TRUE(base::ReadFileToString(log, &after));
    EXPECT_EQ(after, c.trimmed ? content.substr(content.size() - 0x80000) : content);
    // The temporary file must be gone in either case, moved over the log or never made.
    EXPECT_FALSE(base::PathExists(base::FilePath(log.value() + ".trim")));
  }
  // A missing log stays missing.
  const base::FilePath missing = dir.GetPath().Append("none.log");
  TrimLogFile(missing, kLimit);
  EXPECT_FALSE(base::PathExists(missing));
}

TEST(CommandLineWithoutSecretTest, TheSecretNeverAppears) {
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  };
  // The kept backslash stands before the closing quote, so it is written twice.
  const Case cases[] = {
      {{"tovani", "--channel_id=4321.7.5550123\\98765"},
       "tovani --channel_id=\"4321.7.5550123\\\\\""},
      {{"tovani", "--channel_id=abc"}, "tovani --channel_id=abc"},
      {{"tovani"}, "tovani"},
      // Given twice: each occurrence keeps only its part before the backslash.
      {{"tovani", "--channel_id=1.2.34\\98765", "--channel_id=1.2.34\\123456789"},
       "tovani --channel_id=\"1.2.34\\\\\" --channel_id=\"1.2.34\\\\\""},
      // The single-dash form is the same switch; other switches and arguments stay as they are,
      // an argument that looks like a switch after its "--".
      {{"/opt/my tovani", "-channel_id=9.9.99\\98765", "--u", "--", "--channel_id=x"},
       "\"/opt/my tovani\" --channel_id=\"9.9.99\\\\\" --u -- --channel_id=x"},
  };
  for (const Case& c : cases) {
    const base::CommandLine command_line(c.argv);
    const std::string text = CommandLineWithoutSecret(command_line);
    EXPECT_EQ(text, c.expected);
    // Checked apart from the expected text, so a mistake in the table cannot hide a leaked secret.
    EXPECT_EQ(text.find("98765"), std::string::npos);
    EXPECT_EQ(text.find("123456789"), std::string::npos);
  }
}

TEST(RunModeTest, ModesMatchExactlyAndInOrder) {
  EXPECT_EQ(ContentMainRunnerImpl::FindRunMode(""), &BroadcastMain);
  EXPECT_EQ(ContentMainRunnerImpl::FindRunMode("register"), &RegisterMain);
  // A different case or a trailing space gives null; there is no falling back to the mode of the
  // empty name.
  EXPECT_EQ(ContentMainRunnerImpl::FindRunMode("Register"), nullptr);
  EXPECT_EQ(ContentMainRunnerImpl::FindRunMode("register "), nullptr);
}

}  // namespace
}  // namespace content
