/*
 * Checks the reader with a table of small inputs and one very large one. Each table row becomes
 * its own named test that makes a single FindValue call and compares the result, so a new rule
 * usually needs only a new row. The large test builds its input in code and looks for keys near
 * its end.
 */
#include "platform/winstub/ini_reader.h"

#include <string>

#include "gtest/gtest.h"

namespace winstub {
namespace {

// One row: the file's bytes, the section and key asked for, and the answer. An expected nullopt
// means the key was not found, which differs from "", a key that is there with an empty value.
struct Case {
  const char* name;
  // A std::string and not a C string, so that a row can hold a NUL byte inside its contents.
  std::string contents;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

class IniReaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(IniReaderTest, FindsTheValueAsThePlatformReadsIt) {
  const Case& c = GetParam();
  EXPECT_EQ(IniReader::FindValue(c.contents, c.section, c.key), c.expected);
}

using std::nullopt;
using namespace std::string_literals;

// The last argument names each test after its row, so row names must be unique and fit in a test
// name. The value_ends_at_nul row needs the s suffix: without it the literal would be cut at the
// NUL before the reader saw it, and the row would pass without testing anything. In
// first_section_wins the second [App] header ends the search, so the alias below it is not found.
INSTANTIATE_TEST_SUITE_P(
    Table,
    IniReaderTest,
    ::testing::Values(
        Case{"plain", "[App]\nalias=abc\n", "App", "alias", "abc"},
        Case{"section_and_key_ignore_case", "[aPP]\nALIAS=abc\n", "App", "alias", "abc"},
        Case{"blanks_trimmed", "  [ App ]  \n \t alias \t=  a b  \t\n", "App", "alias", "a b"},
        Case{"crlf_lines", "[App]\r\nalias=abc\r\nother=1\r\n", "App", "alias", "abc"},
        Case{"cr_only_lines", "[App]\ralias=abc\rother=1", "App", "other", "1"},
        Case{"no_final_break", "[App]\nalias=abc", "App", "alias", "abc"},
        Case{"double_quotes_removed", "[App]\nalias=\" a b \"\n", "App", "alias", " a b "},
        Case{"single_quotes_removed", "[App]\nalias='x'\n", "App", "alias", "x"},
        Case{"only_one_pair_removed", "[App]\nalias=\"\"x\"\"\n", "App", "alias", "\"x\""},
        Case{"unmatched_quotes_kept", "[App]\nalias=\"x'\n", "App", "alias", "\"x'"},
        Case{"a_lone_quote_kept", "[App]\nalias=\"\n", "App", "alias", "\""},
        Case{"comment_line", "[App]\n;alias=no\n  ; alias=no\nalias=yes\n", "App", "alias",
             "yes"},
        Case{"semicolon_inside_a_value_kept", "[App]\nalias=a;b\n", "App", "alias", "a;b"},
        Case{"empty_value", "[App]\nalias=\n", "App", "alias", ""},
        Case{"equals_in_value", "[App]\nalias=a=b\n", "App", "alias", "a=b"},
        Case{"line_without_equals_is_no_key", "[App]\nalias\n", "App", "alias", nullopt},
        Case{"missing_key", "[App]\nother=1\n", "App", "alias", nullopt},
        Case{"missing_section", "[Other]\nalias=1\n", "App", "alias", nullopt},
        Case{"key_of_another_section", "[App]\nx=1\n[Other]\nalias=1\n", "App", "alias",
             nullopt},
        Case{"first_key_wins", "[App]\nalias=1\nalias=2\n", "App", "alias", "1"},
        Case{"first_section_wins", "[App]\nx=1\n[App]\nalias=2\n", "App", "alias", nullopt},
        Case{"later_section", "[A]\nalias=1\n[App]\nalias=2\n", "App", "alias", "2"},
        Case{"header_without_bracket_ignored", "[App]\n[Other\nalias=1\n", "App", "alias", "1"},
        Case{"text_after_header_ignored", "[App] junk\nalias=1\n", "App", "alias", "1"},
        Case{"keys_before_any_section", "alias=1\n[App]\n", "", "alias", "1"},
        Case{"byte_order_mark_skipped", "\xEF\xBB\xBF[App]\nalias=1\n", "App", "alias", "1"},
        Case{"utf8_value_kept", "[App]\nalias=\xE7\x9B\xB4\xE6\x92\xAD\n", "App", "alias",
             "\xE7\x9B\xB4\xE6\x92\xAD"},
        Case{"value_ends_at_nul", "[App]\nalias=ab\0cd\n"s, "App", "alias", "ab"},
        Case{"empty_file", "", "App", "alias", nullopt},
        Case{"truncated_header", "[Ap", "App", "alias", nullopt},
        Case{"truncated_key_line", "[App]\nali", "App", "alias", nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Guards against a limit on file size or line length in the reader.
TEST(IniReaderLargeTest, AHugeFileIsReadToTheEnd) {
  // 8 MiB of other keys, then the one asked for, then one line of 1 MiB.
  std::string contents = "[App]\n";
  // Each filler line has 54 bytes, so about 155,000 lines are passed over before the wanted key.
  while (contents.size() < (8u << 20))
    contents += "filler_key_with_a_long_name=some value of some length\n";
  contents += "alias=found\n";
  contents += "long=" + std::string(1u << 20, 'x') + "\n";
  EXPECT_EQ(IniReader::FindValue(contents, "App", "alias"), "found");
  // This key is on the last line, after "alias"; the full size of 1,048,576 shows that the value
  // was not cut short.
  EXPECT_EQ(IniReader::FindValue(contents, "App", "long")->size(), 1u << 20);
}

}  // namespace
}  // namespace winstub
