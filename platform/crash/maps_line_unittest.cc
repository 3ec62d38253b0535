#include "platform/crash/maps_line.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"

namespace crash {
namespace {

// Literals only: the parsed path points into the text, which must outlive the line.
bool Parse(const char* text, MapsLine* line) {
  return ParseMapsLine(text, std::strlen(text), line);
}

TEST(MapsLineTest, ReadsEveryFieldOfTheKernelsLines) {
  MapsLine line;
  ASSERT_TRUE(Parse("7f3a1c200000-7f3a1c228000 r-xp 00028000 fe:01 1837261"
                    "                    /usr/lib/x86_64-linux-gnu/libc.so.6",
                    &line));
  EXPECT_EQ(0x7f3a1c200000u, line.start);
  EXPECT_EQ(0x7f3a1c228000u, line.end);
  EXPECT_EQ(0x28000u, line.offset);
  EXPECT_EQ(0xfeu, line.device_major);
  EXPECT_EQ(1u, line.device_minor);
  EXPECT_EQ(1837261u, line.inode);
  EXPECT_TRUE(line.readable);
  EXPECT_FALSE(line.writable);
  EXPECT_TRUE(line.executable);
  EXPECT_FALSE(line.shared);
  EXPECT_EQ("/usr/lib/x86_64-linux-gnu/libc.so.6", std::string(line.path, line.path_length));
}

TEST(MapsLineTest, PathsRunToTheEndOfTheLine) {
  const struct {
    const char* text;
    const char* path;
    bool shared;
  } cases[] = {
      // Anonymous memory: with and without the blank the kernel leaves after the inode.
      {"7ffd1000-7ffd3000 rw-p 00000000 00:00 0 ", "", false},
      {"7ffd1000-7ffd3000 rw-p 00000000 00:00 0", "", false},
      {"7ffd1000-7ffd3000 rw-p 00000000 00:00 0                          [stack]", "[stack]",
       false},
      {"10000-11000 rw-s 00000000 00:05 42  /dev/shm/a b  c (deleted)",
       "/dev/shm/a b  c (deleted)", true},
      {"10000-11000 r--p 00000000 103:02 7  /home/u/Модуль ü.so", "/home/u/Модуль ü.so", false},
      // Addresses above 4 GiB and a five-digit device number.
      {"ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0  [vsyscall]", "[vsyscall]",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MapsLine line;
    ASSERT_TRUE(Parse(c.text, &line));
    EXPECT_EQ(c.path, std::string(line.path, line.path_length));
    EXPECT_EQ(c.shared, line.shared);
  }
}

TEST(MapsLineTest, RefusesWhatIsNotInTheKernelsForm) {
  const char* cases[] = {
      "",
      "7ffd1000",
      "7ffd1000-",
      "7ffd1000-7ffd3000",
      "7ffd1000-7ffd3000 rw-p",
      "7ffd1000-7ffd3000 rw-p 00000000 00:00",
      "7ffd1000-7ffd3000 rw-p 00000000 00:00 ",
      "7ffd1000-7ffd3000 rwxq 00000000 00:00 0",   // neither private nor shared
      "7ffd1000-7ffd3000 rw 00000000 00:00 0",
      "7ffd1000-7ffd3000 rw-p 0000000g 00:00 0",
      "7ffd1000-7ffd3000 rw-p 00000000 0000 0",
      "7ffd1000-7ffd3000 rw-p 00000000 00:00 12ab /x",  // the inode runs into text
      "7ffd3000-7ffd1000 rw-p 00000000 00:00 0",        // ends before it starts
      "10000000000000000-10000000000000001 rw-p 00000000 00:00 0",  // beyond 64 bits
      "1000-2000 rw-p 00000000 100000000:00 0",         // device number beyond 32 bits
      "1000-2000 rw-p 00000000 00:00 99999999999999999999",
      " 1000-2000 rw-p 00000000 00:00 0",
  };
  for (const char* text : cases) {
    MapsLine line;
    EXPECT_FALSE(Parse(text, &line)) << text;
  }
}

TEST(MapsLineTest, ReadsOnlyTheGivenLength) {
  // A line cut in the middle of its path is read up to the cut, never beyond.
  const std::string text = "1000-2000 r--p 00000000 08:01 5 /usr/lib/libz.so.1";
  MapsLine line;
  ASSERT_TRUE(ParseMapsLine(text.data(), text.size() - 5, &line));
  EXPECT_EQ("/usr/lib/libz", std::string(line.path, line.path_length));
  EXPECT_FALSE(ParseMapsLine(text.data(), 12, &line));
}

}  // namespace
}  // namespace crash
