/*
 * Checks DumpFile against a real file in a temporary directory. The layout and string tests write
 * through DumpFile and let python3 read the bytes back, so the expected result does not rest on
 * the code under test. The other two check that a failed write and an offset beyond 32 bits both
 * leave the file marked as failed.
 */
#include "platform/crash/dump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace crash {
namespace {

// Owns the descriptor: DumpFile only borrows it and does not close it, so a test that replaces fd_
// must close the old one itself.
class DumpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::testing::HaveTool("python3")) << base::testing::MissingToolText("python3");
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    path_ = temp_.GetPath().Append("test.dmp").value();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and fd_ is then still -1.
    if (fd_ >= 0)
      ::close(fd_);
  }

  base::ScopedTempDir temp_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(DumpFileTest, RecordsLandAlignedWhereTheirDescriptorsSay) {
  DumpFile file(fd_);
  EXPECT_EQ(0u, file.Reserve(10));
  const auto three = file.Append("abc", 3);
  // The ten reserved bytes end at 10, which rounds up to 16. This record ends at 19, so the next
  // one starts at 24.
  EXPECT_EQ(16u, three.rva);  // 8-byte aligned
  EXPECT_EQ(3u, three.data_size);
  // Reserved space may be filled after later records have been written, because writes go by
  // offset.
  file.WriteAt(0, "0123456789", 10);
  const auto next = file.Append("xyz", 3);
  EXPECT_EQ(24u, next.rva);
  EXPECT_TRUE(file.ok());
  int status = -1;
  // The length is 24 + 3 = 27: padding goes before a record, not after the last one.
  const std::string out = base::testing::RunPython(
      "d = open('" + path_ + "', 'rb').read()\n"
      "print(d[0:10].decode(), d[16:19].decode(), d[24:27].decode(), len(d))\n",
      "", &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("0123456789 abc xyz 27\n", out);
}

TEST_F(DumpFileTest, StringsAreUtf16AsADecoderReadsTheBytes) {
  // The ill-formed cases differ in how many replacements they give: the cut sequence \xe2\x82
  // becomes one U+FFFD, the surrogate \xed\xa0\x80 three. The long text has 501 UTF-16 units,
  // written in pieces of 127, 127, 127 and 120.
  const std::vector<std::string> texts = {
      "",
      "/usr/lib/x86_64-linux-gnu/libc.so.6",
      "/home/юзер/Модуль ü.so",
      "emoji \xf0\x9f\x98\x80 beyond the basic plane",
      "\xff lone byte",
      "cut \xe2\x82",              // a sequence that stops early
      "overlong \xc0\xaf",         // never well-formed
      "surrogate \xed\xa0\x80",    // not a code point of its own
      "too large \xf4\x90\x80\x80",
      "cut at the end \xf0\x9f\x98",
      std::string(300, 'a') + "\xc3\xa9" + std::string(200, 'b'),  // longer than one chunk
      std::string("nul\0inside", 10),
  };
  DumpFile file(fd_);
  // The first string lands at 8, so a returned 0 can only mean failure.
  file.Reserve(5);  // no string starts at 0
  std::string rvas;
  for (const std::string& text : texts)
    rvas += std::to_string(file.AppendString(text.data(), text.size())) + " ";
  ASSERT_TRUE(file.ok());
  std::string expected_list;
  for (const std::string& text : texts) {
    std::string hex;
    // Hex lets arbitrary bytes, NULs included, pass through the Python source. The loop variable
    // is unsigned because a negative char would index outside kHex.
    for (unsigned char c : text) {
      static const char kHex[] = "0123456789abcdef";
      hex += kHex[c >> 4];
      hex += kHex[c & 0xf];
    }
    expected_list += "'" + hex + "',";
  }
  // python3 decodes the same bytes with its own UTF-8 decoder (ill-formed parts replaced as
  // the Unicode standard recommends) and compares with what the file holds.
  const std::string program =
      "import struct, sys\n"
      "d = open('" + path_ + "', 'rb').read()\n"
      "texts = [bytes.fromhex(h) for h in [" + expected_list + "]]\n"
      "for rva, text in zip([int(r) for r in '" + rvas + "'.split()], texts):\n"
      "    (size,) = struct.unpack_from('<I', d, rva)\n"
      "    got = d[rva + 4:rva + 4 + size].decode('utf-16-le')\n"
      "    want = text.decode('utf-8', errors='replace')\n"
      "    terminated = d[rva + 4 + size:rva + 6 + size] == b'\\0\\0'\n"
      "    print('ok' if got == want and terminated else 'bad %r %r' % (got, want))\n";
  int status = -1;
  const std::string out = base::testing::RunPython(program, "", &status);
  EXPECT_EQ(0, status);
  // One line is expected per text, so a script that stops early fails too.
  std::string all_ok;
  for (std::size_t i = 0; i < texts.size(); ++i)
    all_ok += "ok\n";
  EXPECT_EQ(all_ok, out);
}

TEST_F(DumpFileTest, FirstFailureStopsEverythingAfterIt) {
  ::close(fd_);
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // every write fails
  DumpFile file(fd_);
  // Opening read-only shows only at the first write, so the file still counts as good here.
  EXPECT_TRUE(file.ok());
  const auto record = file.Append("abc", 3);
  EXPECT_FALSE(file.ok());
  EXPECT_EQ(0u, record.data_size);
  // Reserve refuses once the failure is recorded, hence the RVA of 0.
  EXPECT_EQ(0u, file.AppendString("x", 1));
  EXPECT_FALSE(file.ok());
}

TEST_F(DumpFileTest, NoRecordReachesBeyondTheLargestOffset) {
  DumpFile file(fd_);
  file.Reserve(0xfffffff0u);
  EXPECT_TRUE(file.ok());  // reserving writes nothing yet
  // The first reservation ends at 0xfffffff0, already aligned; adding 0x20 gives 0x100000010,
  // which no longer fits in 32 bits.
  file.Reserve(0x20);
  EXPECT_FALSE(file.ok());
}

}  // namespace
}  // namespace crash
