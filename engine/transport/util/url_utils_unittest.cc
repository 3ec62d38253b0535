/*
 * Checks the URL helpers with tables of inputs and exact outputs, and checks UrlEncode once more
 * against Python's quote. That last test needs python3 on the path: it writes the inputs and a
 * short script to temporary files, runs the script through a pipe and compares its output line by
 * line, in input order.
 */
#include "engine/transport/util/url_utils.h"

#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

TEST(NormalizeUrlTest, AddsSchemeAndTrailingSlash) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case kCases[] = {
      {"", "http:///"},
      {"10.0.0.1:8080", "http://10.0.0.1:8080/"},
      {"http://h", "http://h/"},
      {"http://h/", "http://h/"},
      {"http://", "http://"},
      {"https://h", "https://h/"},
      {"https://h:8443/path/", "https://h:8443/path/"},
      {"h/a/b", "http://h/a/b/"},
      {"/", "http:///"},
      // Only the exact lower-case schemes are recognised.
      {"http:/", "http://http:/"},
      {"https:/", "http://https:/"},
      {"HTTP://h", "http://HTTP://h/"},
      {"ftp://h", "http://ftp://h/"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(NormalizeUrl(c.in), c.out) << "input: " << c.in;
  }
}

TEST(UrlEncodeTest, KeepsUnreservedAndEscapesTheRest) {
  struct Case {
    // A std::string, not a C string, because the last row starts with a zero byte.
    std::string in;
    const char* out;
  };
  // Encoding works on bytes, so the two-byte UTF-8 character C3 A9 gives two escapes. '%' is
  // escaped as well, which means that encoding a text twice changes it twice.
  const Case kCases[] = {
      {"", ""},
      {"AZaz09-_.~!'()*", "AZaz09-_.~!'()*"},
      {"+", "%2B"},
      {"a b/\xC3\xA9", "a%20b%2F%C3%A9"},
      {"k=v&t=1#f%", "k%3Dv%26t%3D1%23f%25"},
      {std::string("\0\xFF", 2), "%00%FF"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(UrlEncode(c.in), c.out) << "expected: " << c.out;
  }
}

// Log lines, reports and exception texts show a token parameter with an empty value; every
// other byte of the text stays as it was.
TEST(BlankTokensInUrlTest, EmptiesTheValuesOfTokenParameters) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A "%26" inside a value is not a separator, so the whole of "t%26u" disappears. A bare "token"
  // without "=" has no value to blank. In the fragment row the '#' ends the first query and the
  // next '?' opens another, so both values are emptied.
  const Case kCases[] = {
      {"", ""},
      {"http://h/p", "http://h/p"},
      {"http://h/p?token=abc", "http://h/p?token="},
      {"http://h/Play?Action=Schedule&AppId=a&Token=s3&Format=Rtp",
       "http://h/Play?Action=Schedule&AppId=a&Token=&Format=Rtp"},
      {"http://h/v1/get_upload_url?app_id=1&alias=x&upload_token=t%26u",
       "http://h/v1/get_upload_url?app_id=1&alias=x&upload_token="},
      {"?up_token=a&play_token=b&UploadToken=c&PlayToken=d&TOKEN=e",
       "?up_token=&play_token=&UploadToken=&PlayToken=&TOKEN="},
      // Only names that end in "token" are secrets.
      {"?tokens=a&token_id=b&mytoken=c&tok=d", "?tokens=a&token_id=b&mytoken=&tok=d"},
      {"?token&token=&=v&&a=1", "?token&token=&=v&&a=1"},
      {"http://h/a?token=x=y&b=2", "http://h/a?token=&b=2"},
      {"http://h/a?token=x#frag?token=y", "http://h/a?token=#frag?token="},
      {"no query token=abc", "no query token=abc"},
      // Texts that quote URLs: a request line and a redirect header.
      {"GET /x?Token=abc&a=b HTTP/1.1\r\nHost: h\r\n",
       "GET /x?Token=&a=b HTTP/1.1\r\nHost: h\r\n"},
      {"Location: http://h/a?b=1&play_token=zz\r\n", "Location: http://h/a?b=1&play_token=\r\n"},
      {"one http://h/?token=1 two http://g/?token=2", "one http://h/?token= two http://g/?token="},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(BlankTokensInUrl(c.in), c.out) << "input: " << c.in;
  }
}

// Hexadecimal keeps each input on one line of the file, even when its bytes include line breaks.
std::string ToHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

// mkstemp creates the file and replaces the X's in place, so it needs a writable buffer with a
// terminator. The descriptor is closed at once and the file is written again by name. The caller
// removes the file.
std::string WriteTempFile(const std::string& contents) {
  std::string path = testing::TempDir() + "url_encode_XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script can read it.
  std::ofstream(name.data(), std::ios::binary) << contents;
  return name.data();
}

// Python's quote() with the same safe set is the reference for every byte value.
TEST(UrlEncodeTest, AgreesWithPythonQuote) {
  // A fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(20240611);
  std::vector<std::string> inputs;
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  inputs.push_back(every_byte);
  // The empty input becomes an empty line, for which the script prints an empty line, so inputs
  // and outputs stay paired.
  inputs.push_back("");
  std::uniform_int_distribution<int> length(1, 40);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text.push_back(static_cast<char>(byte(random)));
    inputs.push_back(text);
  }

  std::string hex_lines;
  for (const std::string& input : inputs) hex_lines += ToHex(input) + "\n";
  std::string input_path = WriteTempFile(hex_lines);
  std::string script_path = WriteTempFile(
      "import sys, urllib.parse\n"
      "for line in open(sys.argv[1]):\n"
      "    print(urllib.parse.quote(bytes.fromhex(line.strip()), safe=\"-_.~!'()*\"))\n");

  // The shell splits this command at blanks, so the temporary directory's path must not contain
  // any.
  std::string command = "python3 " + script_path + " " + input_path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
  // pclose waits for the script to end, so the files are removed only after it has read them. They
  // are removed before the status check, which may leave the test.
  int status = pclose(pipe);
  std::remove(input_path.c_str());
  std::remove(script_path.c_str());
  ASSERT_EQ(status, 0) << "python3 failed";

  std::istringstream lines(output);
  std::string expected;
  size_t compared = 0;
  for (const std::string& input : inputs) {
    // Stops at the first gap, as no later input would have a line to compare with. Line breaks in
    // an input come out escaped, so each result takes exactly one line.
    ASSERT_TRUE(std::getline(lines, expected)) << "python3 gave too few lines";
    EXPECT_EQ(UrlEncode(input), expected) << "input hex: " << ToHex(input);
    ++compared;
  }
  EXPECT_EQ(compared, inputs.size());
  EXPECT_FALSE(std::getline(lines, expected)) << "python3 gave extra lines";
}

}  // namespace
}  // namespace ostrel
