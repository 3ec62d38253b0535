/*
 * Tests the splitting of parameter text and the quoting of a single argument. A table checks the
 * splitting rules one by one, a long text checks that nothing is lost at size, and a round trip
 * checks that quoting and splitting undo each other.
 */
#include "platform/winstub/windows_command_line.h"

#include "gtest/gtest.h"

namespace winstub {
namespace {

struct SplitCase {
  const char16_t* parameters;
  std::vector<std::u16string> arguments;
};

// The cases of the C runtime's documented table, and the forms registration uses.
TEST(WindowsCommandLineTest, SplitsByTheRuntimeRules) {
  // Read the rows without their C++ escapes. The one starting with a, three backslashes and a
  // quote expects one backslash and a literal quote after the a. In the row with a comma, the
  // closing quote does not end the argument, so the text after it is joined on.
  const SplitCase cases[] = {
      {u"", {}},
      {u"  \t ", {}},
      {u"/s \"/opt/Dravu Sorvetil/quillet.so\"", {u"/s", u"/opt/Dravu Sorvetil/quillet.so"}},
      {u"/s /u \"/p/quillet.so\"", {u"/s", u"/u", u"/p/quillet.so"}},
      {u"\"/p a/sarvo_win64.so\",InstallPlugin", {u"/p a/sarvo_win64.so,InstallPlugin"}},
      {u"\"a b c\" d e", {u"a b c", u"d", u"e"}},
      {u"\"ab\\\"c\" \"\\\\\" d", {u"ab\"c", u"\\", u"d"}},
      {u"a\\\\\\b d\"e f\"g h", {u"a\\\\\\b", u"de fg", u"h"}},
      {u"a\\\\\\\"b c d", {u"a\\\"b", u"c", u"d"}},
      {u"a\\\\\\\\\"b c\" d e", {u"a\\\\b c", u"d", u"e"}},
      {u"\"\" x", {u"", u"x"}},
      {u"\"a\"\"b\"", {u"a\"b"}},
      {u"\"unterminated quote", {u"unterminated quote"}},
      {u"trailing\\", {u"trailing\\"}},
      {u"a\t\tb", {u"a", u"b"}},
  };
  for (const SplitCase& c : cases) {
    // The trace narrows each char16_t to a char, which loses nothing as the table holds only
    // ASCII.
    SCOPED_TRACE(std::string(c.parameters, c.parameters + std::char_traits<char16_t>::length(
                                                              c.parameters)));
    EXPECT_EQ(SplitCommandLineArguments(c.parameters), c.arguments);
  }
}

TEST(WindowsCommandLineTest, HugeInputIsSplitWhole) {
  std::u16string parameters;
  // Each round adds one argument: the two backslashes give one, and the quote opens a part that
  // keeps its space. The last space ends the final argument without adding an empty one.
  for (int i = 0; i < 20000; ++i) parameters += u"\\\\\"x y\" ";
  const auto arguments = SplitCommandLineArguments(parameters);
  ASSERT_EQ(arguments.size(), 20000u);
  EXPECT_EQ(arguments.back(), u"\\x y");
}

TEST(WindowsCommandLineTest, QuotedArgumentsSplitBackWhole) {
  const std::u16string arguments[] = {u"",           u"/opt/Dravu/Sorvetil/quillet.so",
                                      u"a b\\",    u"say \"hi\"",
                                      u"\\\\\"", u"tab\there",
                                      u"ends\\\\"};
  for (const std::u16string& argument : arguments) {
    const std::u16string quoted = QuoteCommandLineArgument(argument);
    // The neighbours show that the quoted part ends where it should. The argument ending in two
    // backslashes is written with four, so its closing quote still closes and x stays separate.
    EXPECT_EQ(SplitCommandLineArguments(u"/s " + quoted + u" x"),
              (std::vector<std::u16string>{u"/s", argument, u"x"}));
  }
  EXPECT_EQ(QuoteCommandLineArgument(u"/p/quillet.so"), u"\"/p/quillet.so\"");
}

}  // namespace
}  // namespace winstub
