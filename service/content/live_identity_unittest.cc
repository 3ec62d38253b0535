#include "service/content/live_identity.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/process/shared_memory.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace content {
namespace {

using sorvetil::media_tools::RunCapture;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// Every test uses a section name of its own, so parallel tests (and a service of this user)
// never meet; the name forms the same system path as "live_identify" does.
class LiveIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    name_ = std::string("live_identify_test_") + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    base::SharedMemory::DeleteNamed(name_);
    ::shm_unlink(LiveIdentity::MakerLockName(name_).c_str());
  }
  void TearDown() override {
    base::SharedMemory::DeleteNamed(name_);
    ::shm_unlink(LiveIdentity::MakerLockName(name_).c_str());
  }

  std::string ShmPath() const { return "/dev/shm" + base::SharedMemory::SystemName(name_); }

  // The text at the start of the section as python3's mmap sees it from another process, and
  // the bytes after its NUL as hex.
  std::string ReadWithPython() const {
    int status = -1;
    const std::string out = RunCapture(
        "python3 -c \"import mmap,os; f=os.open('" + ShmPath() + "', os.O_RDONLY); m=mmap.mmap(f, 64, "
            "prot=mmap.PROT_READ); d=m[:]; n=d.index(0); "
            "print(d[:n].decode('ascii')); print(d[n+1:].hex())\"",
        &status);
    EXPECT_EQ(status, 0) << "python3";
    return out;
  }

  std::string name_;
};

TEST_F(LiveIdentityTest, WritesTheTextThatAnotherProcessReads) {
  LiveIdentity identity(name_);
  ASSERT_TRUE(identity.Create());
  EXPECT_TRUE(identity.created_name());
  identity.WriteIdentify(0, 0);
  EXPECT_EQ(ReadWithPython(), "0#0\n" + std::string(60 * 2, '0') + "\n");

  int status = -1;
  EXPECT_EQ(RunCapture("stat -c %a '" + ShmPath() + "'", &status), "600\n");
  EXPECT_EQ(status, 0) << "stat";
  // The section is made in whole units of 65536 bytes; only 64 are mapped.
  EXPECT_EQ(RunCapture("stat -c %s '" + ShmPath() + "'", &status), "65536\n");
}

// The longest texts: 20 characters of user id, "#", 11 of room; bytes after the NUL keep what
// an earlier, longer text left there.
TEST_F(LiveIdentityTest, LongestTextsFitAndLaterBytesStay) {
  LiveIdentity identity(name_);
  ASSERT_TRUE(identity.Create());
  identity.WriteIdentify(INT64_MIN, INT32_MIN);
  const std::string longest = "-9223372036854775808#-2147483648";
  ASSERT_EQ(longest.size(), 32u);
  EXPECT_EQ(ReadWithPython(), longest + "\n" + std::string(31 * 2, '0') + "\n");

  identity.WriteIdentify(INT64_MAX, INT32_MAX);
  EXPECT_EQ(ReadWithPython().substr(0, 31), "9223372036854775807#2147483647\n");

  identity.WriteIdentify(12, 3);
  // "12#3", its NUL, then the earlier text from its sixth character on, its NUL, and the
  // last character of the longest text, which no shorter text overwrote.
  const std::string after =
      Hex(std::string("72036854775807#2147483647") + std::string(1, '\0') + "8");
  const std::string read = ReadWithPython();
  EXPECT_EQ(read.substr(0, 5), "12#3\n");
  EXPECT_EQ(read.substr(5, after.size()), after);
}

TEST_F(LiveIdentityTest, SectionMadeFirstByAnotherProcessIsOpenedAndWritten) {
  int status = -1;
  RunCapture("python3 -c \"import os; f=os.open('" + ShmPath() +
                 "', os.O_RDWR|os.O_CREAT, 0o600); os.ftruncate(f, 4096); os.pwrite(f, b'X'*64, 0)\"",
             &status);
  ASSERT_EQ(status, 0) << "python3";
  {
    LiveIdentity identity(name_);
    ASSERT_TRUE(identity.Create());
    EXPECT_FALSE(identity.created_name());
    identity.WriteIdentify(42, 7);
    EXPECT_EQ(ReadWithPython(), "42#7\n" + Hex(std::string(59, 'X')) + "\n");
  }
  // Not ours to remove: the other program's name stays.
  EXPECT_EQ(::access(ShmPath().c_str(), F_OK), 0);
}

// A section smaller than the view would fault on the first write past its end: it is not
// mapped, the failure is logged, and a write does nothing.
TEST_F(LiveIdentityTest, SectionSmallerThanTheViewIsNotMapped) {
  int status = -1;
  RunCapture("python3 -c \"import os; f=os.open('" + ShmPath() +
                 "', os.O_RDWR|os.O_CREAT, 0o600); os.ftruncate(f, 32); os.pwrite(f, b'Y'*32, 0)\"",
             &status);
  ASSERT_EQ(status, 0) << "python3";
  base::ScopedLogCapture log;
  LiveIdentity identity(name_);
  EXPECT_FALSE(identity.Create());
  EXPECT_FALSE(identity.mapped());
  EXPECT_EQ(log.Count("Cannot map 64 bytes"), 1u);
  identity.WriteIdentify(1, 2);
  FILE* file = std::fopen(ShmPath().c_str(), "rb");
  ASSERT_TRUE(file);
  char bytes[40];
  EXPECT_EQ(std::fread(bytes, 1, sizeof(bytes), file), 32u);
  std::fclose(file);
  EXPECT_EQ(std::string(bytes, 32), std::string(32, 'Y'));
}

TEST_F(LiveIdentityTest, DestructionRemovesTheNameItMade) {
  {
    LiveIdentity identity(name_);
    ASSERT_TRUE(identity.Create());
    EXPECT_EQ(::access(ShmPath().c_str(), F_OK), 0);
  }
  EXPECT_NE(::access(ShmPath().c_str(), F_OK), 0);
}

// A service killed with SIGKILL never removes its name: the section stays with its last user
// and room. The next instance finds no live maker, takes the section over and starts it
// afresh, owns it from then on (so it goes with that instance), while a third one that comes
// while the second lives only opens it.
TEST_F(LiveIdentityTest, ANameLeftByAKilledMakerIsTakenOverByTheNextInstance) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    ::close(ready[0]);
    LiveIdentity identity(name_);
    if (!identity.Create())
      ::_exit(3);
    identity.WriteIdentify(123, 7);
    (void)!::write(ready[1], "r", 1);
    for (;;)
      ::pause();
  }
  ::close(ready[1]);
  pollfd wait_for_ready{ready[0], POLLIN, 0};
  char byte = 0;
  ASSERT_EQ(::poll(&wait_for_ready, 1, 20000), 1);
  const bool made = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ASSERT_EQ(::kill(maker, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(maker, &status, 0), maker);
  ASSERT_TRUE(made) << "the maker's child ended with " << status;
  ASSERT_EQ(ReadWithPython().substr(0, 6), "123#7\n") << "what the killed maker left";

  base::ScopedLogCapture log;
  {
    LiveIdentity next(name_);
    ASSERT_TRUE(next.Create());
    EXPECT_TRUE(next.created_name()) << "the leftover is taken over";
    EXPECT_EQ(ReadWithPython(), "\n" + std::string(63 * 2, '0') + "\n") << "and starts afresh";
    EXPECT_EQ(log.Count("of a service that is gone is made anew"), 1u);
    {
      LiveIdentity third(name_);
      ASSERT_TRUE(third.Create());
      EXPECT_FALSE(third.created_name()) << "the second one lives";
      third.WriteIdentify(8, 9);
    }
    EXPECT_EQ(::access(ShmPath().c_str(), F_OK), 0) << "not the third one's to remove";
    next.WriteIdentify(5, 6);
    EXPECT_EQ(ReadWithPython().substr(0, 4), "5#6\n");
  }
  EXPECT_NE(::access(ShmPath().c_str(), F_OK), 0) << "gone with its owner";
  // After a clean end the next instance makes the name as the first did, with nothing to
  // take over.
  LiveIdentity after(name_);
  ASSERT_TRUE(after.Create());
  EXPECT_TRUE(after.created_name());
  EXPECT_EQ(log.Count("made anew"), 1u);
}

TEST_F(LiveIdentityTest, UnmappedIdentityWritesNothing) {
  LiveIdentity identity(name_);
  identity.WriteIdentify(5, 6);  // Before Create: nothing to write to, nothing made.
  EXPECT_NE(::access(ShmPath().c_str(), F_OK), 0);
}

TEST(LiveIdentityNameTest, TheServiceUsesTheSystemsName) {
  EXPECT_STREQ(LiveIdentity::kSectionName, "live_identify");
  EXPECT_EQ(base::SharedMemory::SystemName(LiveIdentity::kSectionName),
            "/sorvetil-" + std::to_string(::getuid()) + "-live_identify");
}

}  // namespace
}  // namespace content
