/*
 * Checks how CommandLine reads switches and arguments, writes them as text and keeps the
 * process-wide line. Parsing tests compare the getters with an argument vector or a text; writing
 * tests build a line with the Append methods and compare its text form. A round trip joins both
 * directions, so a change to the quoting has to be matched in FromString. The process-wide line is
 * static state, so the last test resets it before and after use.
 */
#include "base/process/command_line.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, ParsesSwitchesAndArguments) {
  const char* argv[] = {"/opt/sorvetil/tovani", "--channel_id=1234.0.77\\99", "--u",
                        "-process_type=register", "file", "--", "--not-a-switch"};
  // The count must match the seven entries above, which include the lone "--".
  CommandLine line(7, argv);
  EXPECT_EQ("/opt/sorvetil/tovani", line.GetProgram().value());
  EXPECT_EQ("1234.0.77\\99", line.GetSwitchValueASCII("channel_id"));
  EXPECT_TRUE(line.HasSwitch("u"));
  EXPECT_EQ("", line.GetSwitchValueASCII("u"));
  EXPECT_EQ("register", line.GetSwitchValueASCII("process_type"));
  EXPECT_FALSE(line.HasSwitch("Process_type"));  // Names are case-sensitive.
  EXPECT_FALSE(line.HasSwitch("wait_for_debug"));
  // The lone "--" ends switch parsing and is itself left out, so "--not-a-switch" comes back as an
  // argument.
  EXPECT_EQ((Args{"file", "--not-a-switch"}), line.GetArgs());
}

TEST(CommandLineTest, AsciiValueIsEmptyForOtherText) {
  CommandLine line(CommandLine::NO_PROGRAM);
  line.AppendSwitchNative("channel_id", "12\xC3\xA9");
  // The two bytes beyond ASCII withhold the whole value; the leading "12" is not returned either.
  EXPECT_EQ("", line.GetSwitchValueASCII("channel_id"));
  EXPECT_EQ("12\xC3\xA9", line.GetSwitchValueNative("channel_id"));
}

TEST(CommandLineTest, LaunchLineQuotesProgramAndChannelId) {
  // How the plug-in builds the service's line from the registered path.
  CommandLine line = CommandLine::FromString("\"C:\\Program Files\\Dravu\\tovani.exe\"");
  EXPECT_EQ("C:\\Program Files\\Dravu\\tovani.exe", line.GetProgram().value());
  line.AppendSwitchASCII("channel_id", "4321.0.1804289383\\846930886");
  // In a switch the quotes go around the value after the equals sign, not around the whole
  // argument.
  EXPECT_EQ("\"C:\\Program Files\\Dravu\\tovani.exe\" "
            "--channel_id=\"4321.0.1804289383\\846930886\"",
            line.GetCommandLineString());
  CommandLine plain(FilePath("/usr/bin/tovani"));
  plain.AppendSwitchASCII("process_type", "register");
  EXPECT_EQ("/usr/bin/tovani --process_type=register", plain.GetCommandLineString());
}

TEST(CommandLineTest, QuotingRules) {
  // In before\"q the backslash stands before a quote, so it is doubled and one more escapes the
  // quote: three are written. The one in a\b stays single.
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"plain", "plain"},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\b\""},
      {"trail\\", "\"trail\\\\\""},
      {"before\\\"q", "\"before\\\\\\\"q\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    CommandLine line(FilePath("p"));
    line.AppendArg(c.value);
    EXPECT_EQ(std::string("p ") + c.written, line.GetCommandLineString()) << c.value;
  }
}

TEST(CommandLineTest, StringFormReadsBackToTheSameArguments) {
  // The values cover what could be lost on the way: blanks, quotes, backslash runs, an empty
  // argument and one that looks like a switch.
  const Args values = {"two words", "q\"uote", "back\\slash", "trail\\", "\\\\\"", "",
                       "tab\there", "--looks-like-switch", "x"};
  CommandLine line(FilePath("C:\\Program Files\\x.exe"));
  line.AppendSwitchASCII("channel_id", "1.2.3\\4");
  line.AppendSwitch("u");
  for (const std::string& value : values) line.AppendArg(value);
  CommandLine back = CommandLine::FromString(line.GetCommandLineString());
  EXPECT_EQ(line.GetProgram(), back.GetProgram());
  EXPECT_EQ("1.2.3\\4", back.GetSwitchValueNative("channel_id"));
  EXPECT_TRUE(back.HasSwitch("u"));
  EXPECT_EQ(values, back.GetArgs());
  EXPECT_EQ(line.argv(), back.argv());
}

TEST(CommandLineTest, WindowsParsingRules) {
  // Three backslashes and a quote give one backslash and a plain quote; two and a quote give one
  // backslash and open a quoted part. Empty text still yields an empty program entry.
  const struct {
    const char* text;
    Args argv;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   a\t b  ", {"prog", "a", "b"}},
      {"\"C:\\a b\\p.exe\" x", {"C:\\a b\\p.exe", "x"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\b\\", {"p", "a\\b\\"}},
      {"p \"x\"\"y\"", {"p", "x\"y"}},
      {"p \"open", {"p", "open"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.argv, CommandLine::FromString(c.text).argv()) << c.text;
  }
}

TEST(CommandLineTest, ProcessLineIsSetOnce) {
  CommandLine::Reset();
  const char* first[] = {"prog", "--channel_id=7"};
  const char* second[] = {"prog", "--channel_id=8"};
  EXPECT_TRUE(CommandLine::Init(2, first));
  EXPECT_FALSE(CommandLine::Init(2, second));
  EXPECT_EQ("7", CommandLine::ForCurrentProcess()->GetSwitchValueASCII("channel_id"));
  CommandLine::Reset();
  EXPECT_FALSE(CommandLine::InitializedForCurrentProcess());
}

}  // namespace
}  // namespace base
