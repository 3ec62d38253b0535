/*
 * Runs the profile calls against a real settings file in a temporary folder and compares text,
 * return value and last error. The fixture writes the file anew for each test, so tests may
 * overwrite it. Tables of cases cover lookup, cutting and number parsing; separate tests cover
 * refused arguments and edits between reads.
 */
#include "platform/winstub/profile_api.h"

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/utf16.h"

namespace winstub {
namespace {

// settings.ini as a user or support staff may have written it.
constexpr char kSettings[] =
    "; written by hand\r\n"
    "[App]\r\n"
    "enable_record = 1\r\n"
    "record_path=\"/home/user/My Records\"\r\n"
    "alias=\xE7\x9B\xB4\xE6\x92\xAD-\xF0\x9F\x98\x80\r\n"
    "long=abcdefghij\r\n"
    "bad_utf8=a\xFF" "b\r\n"
    "empty=\r\n"
    "n_plain=42\n"
    "n_suffix=12ab\n"
    "n_text=abc\n"
    "n_negative=-3\n"
    "n_plus=+5\n"
    "n_quoted=\"7\"\n"
    "n_wraps=4294967297\n"
    "n_blank= \n";

// Gives each test a path to a written settings file and a path to a file that does not exist, both
// as UTF-16 because the calls take them so.
class ProfileApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    path_ = Utf8ToUtf16(temp_.GetPath().Append("settings.ini").value());
    ASSERT_TRUE(base::WriteFile(base::FilePath(Utf16ToUtf8(path_)), kSettings));
    // Only the name is made; the file is never created, so reads of it must fall back to the
    // default.
    missing_ = Utf8ToUtf16(temp_.GetPath().Append("missing.ini").value());
  }

  // The text read into a buffer of `size` units, the answer and the last error.
  struct Read {
    std::u16string text;
    DWORD answer;
    DWORD error;
  };
  // Reads from section "App" and gathers everything a case compares. It also checks that the call
  // stays inside the buffer it was given.
  Read ReadString(const char16_t* key,
                  const char16_t* default_value,
                  DWORD size,
                  const std::u16string& file) {
    // One unit more than the call is told about: the '#' at index `size` must survive, or the call
    // wrote too far.
    std::u16string buffer(size + 1, u'#');
    Read read;
    read.answer = GetPrivateProfileStringW(u"App", key, default_value, buffer.data(), size,
                                           file.c_str());
    // Taken right after the call, before anything else can change the last error.
    read.error = GetLastError();
    // Ends at the first NUL, so text and answer check each other: a wrong terminator shows up as a
    // wrong text.
    read.text = buffer.substr(0, buffer.find(u'\0'));
    EXPECT_EQ(buffer[size], u'#') << "written past the buffer";
    return read;
  }

  base::ScopedTempDir temp_;
  std::u16string path_;
  std::u16string missing_;
};

// The cutting cases sit on both sides of the limit: the ten units of "long" fit in size 11 and
// lose one in size 10. "alias" has five units, two of them for the emoji, so size 5 leaves room
// for four and would split the pair; three remain.
TEST_F(ProfileApiTest, StringReadsAnswerAsThePlatformDoes) {
  struct Case {
    const char16_t* key;
    const char16_t* default_value;
    DWORD size;
    bool missing_file;
    std::u16string text;
    DWORD answer;
    DWORD error;
  } cases[] = {
      {u"record_path", u"", 260, false, u"/home/user/My Records", 21, ERROR_SUCCESS},
      {u"RECORD_PATH", u"", 260, false, u"/home/user/My Records", 21, ERROR_SUCCESS},
      {u"alias", u"", 260, false, u"直播-😀", 5, ERROR_SUCCESS},
      {u"bad_utf8", u"", 260, false, u"a\uFFFDb", 3, ERROR_SUCCESS},
      {u"empty", u"dflt", 260, false, u"", 0, ERROR_SUCCESS},
      // Missing key or file: the default without its trailing blanks.
      {u"absent", u"dflt  \t", 260, false, u"dflt", 4, ERROR_FILE_NOT_FOUND},
      {u"absent", nullptr, 260, false, u"", 0, ERROR_FILE_NOT_FOUND},
      {u"record_path", u"dflt", 260, true, u"dflt", 4, ERROR_FILE_NOT_FOUND},
      // Cut to size - 1 units; never half of a surrogate pair.
      {u"long", u"", 4, false, u"abc", 3, ERROR_MORE_DATA},
      {u"long", u"", 11, false, u"abcdefghij", 10, ERROR_SUCCESS},
      {u"long", u"", 10, false, u"abcdefghi", 9, ERROR_MORE_DATA},
      {u"alias", u"", 5, false, u"直播-", 3, ERROR_MORE_DATA},
      {u"alias", u"", 6, false, u"直播-😀", 5, ERROR_SUCCESS},
      {u"long", u"", 1, false, u"", 0, ERROR_MORE_DATA},
      {u"absent", u"abcdef", 3, false, u"ab", 2, ERROR_MORE_DATA},
  };
  for (const Case& c : cases) {
    // Names the key and the size in a failure, as the same key occurs with several sizes.
    SCOPED_TRACE(Utf16ToUtf8(c.key) + " size " + std::to_string(c.size));
    const Read read = ReadString(c.key, c.default_value, c.size, c.missing_file ? missing_ : path_);
    EXPECT_EQ(read.text, c.text);
    EXPECT_EQ(read.answer, c.answer);
    EXPECT_EQ(read.error, c.error);
  }
}

TEST_F(ProfileApiTest, AValueLongerThanTheCallersBufferIsCutThere) {
  // The service reads paths into 260 units: 259 and the NUL.
  const std::string path(300, 'p');
  // Replaces the fixture's file with a single value of 300 units, longer than the 259 that fit.
  ASSERT_TRUE(base::WriteFile(base::FilePath(Utf16ToUtf8(path_)), "[App]\nrecord_path=" + path));
  const Read read = ReadString(u"record_path", u"", 260, path_);
  EXPECT_EQ(read.answer, 259u);
  EXPECT_EQ(read.text, std::u16string(259, u'p'));
}

// Covers calls that cannot deliver a value: no room, no buffer, or no section or key.
TEST_F(ProfileApiTest, NoBufferAndListingsAnswerNothing) {
  // A single unit stands in for the buffer; with size 0 not even the terminator may be written.
  char16_t untouched = u'#';
  EXPECT_EQ(GetPrivateProfileStringW(u"App", u"long", u"", &untouched, 0, path_.c_str()), 0u);
  EXPECT_EQ(untouched, u'#');
  EXPECT_EQ(GetPrivateProfileStringW(u"App", u"long", u"", nullptr, 10, path_.c_str()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Filled beforehand, so an empty first unit afterwards proves that the refused call wrote the
  // terminator.
  char16_t buffer[16] = u"###";
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, u"d", buffer, 16, path_.c_str()), 0u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetPrivateProfileStringW(u"App", nullptr, u"d", buffer, 16, path_.c_str()), 0u);
  // The integer read has no buffer to clear; a null key gives back the default.
  EXPECT_EQ(GetPrivateProfileIntW(u"App", nullptr, 9, path_.c_str()), 9u);
}

// "n_text" expects 0 although its default is 9: a value without digits is still a value. "n_wraps"
// is 2^32 + 1 and so comes out as 1, and "n_quoted" shows that the quotes are gone before the
// number is parsed.
TEST_F(ProfileApiTest, IntegerReadsTakeTheLeadingDecimalNumber) {
  struct Case {
    const char16_t* key;
    int default_value;
    bool missing_file;
    UINT expected;
  } cases[] = {
      {u"n_plain", 0, false, 42},
      {u"N_PLAIN", 0, false, 42},
      {u"n_suffix", 0, false, 12},
      {u"n_text", 9, false, 0},
      {u"n_negative", 0, false, static_cast<UINT>(-3)},
      {u"n_plus", 0, false, 5},
      {u"n_quoted", 0, false, 7},
      {u"n_wraps", 0, false, 1},
      {u"enable_record", 0, false, 1},
      // Empty values and missing keys or files give the default.
      {u"empty", 9, false, 9},
      {u"n_blank", -1, false, static_cast<UINT>(-1)},
      {u"absent", 9, false, 9},
      {u"n_plain", 9, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.key));
    EXPECT_EQ(GetPrivateProfileIntW(u"App", c.key, c.default_value,
                                    (c.missing_file ? missing_ : path_).c_str()),
              c.expected);
  }
}

TEST_F(ProfileApiTest, AnEditAfterAReadIsSeenByTheNextRead) {
  EXPECT_EQ(GetPrivateProfileIntW(u"App", u"n_plain", 0, path_.c_str()), 42u);
  // The second read must give 43, which would fail if contents were kept from one call to the
  // next.
  ASSERT_TRUE(base::WriteFile(base::FilePath(Utf16ToUtf8(path_)), "[App]\nn_plain=43\n"));
  EXPECT_EQ(GetPrivateProfileIntW(u"App", u"n_plain", 0, path_.c_str()), 43u);
  // A folder in place of the file is no file.
  EXPECT_EQ(GetPrivateProfileIntW(u"App", u"n_plain", 5,
                                  Utf8ToUtf16(temp_.GetPath().value()).c_str()),
            5u);
}

}  // namespace
}  // namespace winstub
