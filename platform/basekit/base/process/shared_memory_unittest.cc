/*
 * Exercises sections from both sides: the object that makes one and the object that opens it or
 * receives its descriptor. The anonymous cases cover rounding, seals and the limits of Map. The
 * named case runs in a fixture that removes the name before and after the test, and has a python3
 * process look at the section through /dev/shm.
 */
#include "base/process/shared_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/process/rand_util.h"
#include "base/process/tool_output_for_testing.h"
#include "base/strings/string_number_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(SharedMemoryTest, AnonymousSectionIsRoundedSealedAndBounded) {
  SharedMemory section;
  // 320 * 240 * 6 is 460800 bytes, a little over 7 units of 65536, so the section takes 8.
  ASSERT_TRUE(section.CreateAndMapAnonymous(320 * 240 * 6));
  EXPECT_EQ(460800u, section.requested_size());
  EXPECT_EQ(524288, SharedMemory::GetSectionSize(section.handle()));  // 8 x 65536.
  // Sealed: nobody can shrink the pages from under a reader's view.
  EXPECT_NE(0, ftruncate(section.handle(), 0));
  int seals = fcntl(section.handle(), F_GET_SEALS);
  EXPECT_TRUE(seals & F_SEAL_SHRINK);
  EXPECT_TRUE(seals & F_SEAL_GROW);

  SharedMemory bounded;
  ASSERT_TRUE(bounded.CreateAnonymous(64));
  EXPECT_FALSE(bounded.Map(0));
  // The limit is the section's rounded size and not the 64 bytes asked for, so 65536 passes below
  // and 65537 fails here.
  EXPECT_FALSE(bounded.Map(65537));  // Past the section.
  EXPECT_TRUE(bounded.Map(65536));
  EXPECT_FALSE(bounded.Map(64));  // Already mapped.
  EXPECT_TRUE(bounded.Unmap());
  EXPECT_FALSE(SharedMemory().CreateAnonymous(0));
}

TEST(SharedMemoryTest, DuplicatedHandleSeesTheSamePicture) {
  SharedMemory writer;
  ASSERT_TRUE(writer.CreateAndMapAnonymous(1000));
  unsigned char picture[1000];
  RandBytes(picture, sizeof(picture));
  std::memcpy(writer.memory(), picture, sizeof(picture));

  SharedMemoryHandle duplicate = writer.DuplicateHandle();
  ASSERT_TRUE(SharedMemory::IsHandleValid(duplicate));
  EXPECT_NE(writer.handle(), duplicate);
  EXPECT_TRUE(fcntl(duplicate, F_GETFD) & FD_CLOEXEC);
  writer.Close();  // The reader's handle keeps the section alive.

  SharedMemory reader(duplicate, /*read_only=*/true);
  ASSERT_TRUE(reader.Map(sizeof(picture)));
  EXPECT_EQ(0, std::memcmp(reader.memory(), picture, sizeof(picture)));
  // The writer's view outlives its closed handle, so this write is still valid. Both views share
  // the same pages, so the reader sees the change without mapping again.
  static_cast<unsigned char*>(writer.memory())[5] ^= 0xFF;  // Later pictures overwrite.
  EXPECT_EQ(picture[5] ^ 0xFF, static_cast<const unsigned char*>(reader.memory())[5]);
}

// A descriptor sent by a peer claims nothing about its size; the section itself decides.
TEST(SharedMemoryTest, ReceivedHandleCannotMapPastItsSection) {
  SharedMemory writer;
  ASSERT_TRUE(writer.CreateAnonymous(100));
  SharedMemory reader(writer.DuplicateHandle(), true);
  // This asks for 1382400 bytes, while the 100 bytes requested above made a section of 65536.
  EXPECT_FALSE(reader.Map(720 * 640 * 3));
  SharedMemory not_a_section(-1, true);
  EXPECT_FALSE(not_a_section.Map(10));
}

// The process id in the name keeps test runs going on at the same time apart, and the delete in
// SetUp clears what an aborted run with the same id may have left.
class NamedSharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "live_identify_test_" + IntToString(getpid());
    SharedMemory::DeleteNamed(name_);
  }
  void TearDown() override { SharedMemory::DeleteNamed(name_); }
  std::string name_;
};

TEST_F(NamedSharedMemoryTest, NameCarriesUserAndExistingSectionIsOpened) {
  SharedMemory first;
  ASSERT_TRUE(first.CreateNamed(name_, true, 64));
  ASSERT_TRUE(first.Map(64));
  // The text has 32 characters, so with its ending zero it takes 33 bytes, the number the python
  // program reads back.
  std::strcpy(static_cast<char*>(first.memory()), "-9223372036854775808#-2147483648");

  EXPECT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
  {
    // SystemName begins with a slash, so it can be appended directly. RunPython puts this path
    // into its input file, which is why the program first reads sys.argv[1] to learn it.
    std::string path = "/dev/shm" + SharedMemory::SystemName(name_);
    std::string seen = testing::RunPython(
        "import os, sys\n"
        "p = open(sys.argv[1]).read()\n"
        "print(os.stat(p).st_size, oct(os.stat(p).st_mode & 0o777), "
        "open(p, 'rb').read(33).split(b'\\0')[0].decode())\n",
        path);
    EXPECT_EQ("65536 0o600 -9223372036854775808#-2147483648\n", seen);
  }
  EXPECT_NE(std::string::npos,
            SharedMemory::SystemName(name_).find("-" + UintToString(getuid()) + "-"));

  SharedMemory second;
  // The failed call stores no handle, so the same object can be used for the next attempt.
  EXPECT_FALSE(second.CreateNamed(name_, false, 64));
  ASSERT_TRUE(second.CreateNamed(name_, true, 64));
  ASSERT_TRUE(second.Map(64));
  EXPECT_STREQ("-9223372036854775808#-2147483648", static_cast<char*>(second.memory()));

  SharedMemory reader;
  ASSERT_TRUE(reader.Open(name_, true));
  EXPECT_TRUE(reader.Map(64));
  EXPECT_FALSE(SharedMemory().Open("no_such_section_here", true));
}

TEST(SharedMemoryNameTest, NamesCannotReachOtherFolders) {
  std::string name = SharedMemory::SystemName("../x/Local\\y");
  // The search starts at 1 to pass over the leading slash that SystemName itself adds.
  EXPECT_EQ(std::string::npos, name.find('/', 1));
  EXPECT_EQ(std::string::npos, name.find('\\'));
}

}  // namespace
}  // namespace base
