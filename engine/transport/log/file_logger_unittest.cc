/*
 * Tests FileLogger against real files in a temporary folder, comparing folder listings, file
 * contents and the reported current name. A fixed clock makes the stamp predictable, so the tests
 * can work out each path themselves through FilePath. The maximum size is process-wide state,
 * which is why the fixture resets the log state both before and after a test. The rotation tests
 * write lines of exactly 1,024 bytes to reach a size limit to the byte.
 */
#include "engine/transport/log/file_logger.h"

#include <filesystem>
#include <string>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/log_test_support.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using log_testing::FileExists;
using log_testing::FixedLogClock;
using log_testing::ListDir;
using log_testing::ReadFile;
using log_testing::ScopedTempDir;

constexpr long long kMiB = 1024 * 1024;
constexpr char kStamp[] = "_2016_03_02_14_03_21";

// A line of exactly 1,024 bytes with its CR LF, so sizes land on MiB boundaries.
std::string KiBLine(char fill) { return std::string(1022, fill) + "\r\n"; }

class FileLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because it also puts the clock back; installing the fixed clock before
    // it would be undone.
    ResetLogStateForTesting();
    FixedLogClock::Install();
    ASSERT_FALSE(dir_.path().empty());
    base_ = dir_.path() + "/ostrtp";
  }
  void TearDown() override { ResetLogStateForTesting(); }

  std::string FilePath(int index) const {
    return base_ + kStamp + "_" + std::to_string(index) + ".log";
  }

  ScopedTempDir dir_;
  std::string base_;
  // Declared after dir_, so it is destroyed first and closes its file while the folder object
  // still exists.
  FileLogger logger_;
};

TEST_F(FileLoggerTest, OpenStampsNameAndReplacesExistingFile) {
  {
    // The fixed clock gives this file the very name that Open will build, so Open has to truncate
    // it.
    std::ofstream old(FilePath(0), std::ios::binary);
    old << "left from an earlier run";
  }
  EXPECT_EQ(0, logger_.Open(base_.c_str()));
  EXPECT_EQ(std::vector<std::string>{std::string("ostrtp") + kStamp + "_0.log"},
            ListDir(dir_.path()));
  EXPECT_EQ("", ReadFile(FilePath(0)));
  EXPECT_EQ(std::string("ostrtp") + kStamp + "_0.log", logger_.GetCurrentFileName());
}

TEST_F(FileLoggerTest, UnreadableClockLeavesNameUnstamped) {
  // Replaces the clock installed by SetUp with one that fails, so Open skips the stamp but still
  // adds the index.
  SetLogClockForTesting(&FixedLogClock::Fail);
  EXPECT_EQ(0, logger_.Open(base_.c_str()));
  EXPECT_EQ(std::vector<std::string>{"ostrtp_0.log"}, ListDir(dir_.path()));
}

TEST_F(FileLoggerTest, CurrentFileNameIsLastComponentOfEitherSeparator) {
  // On this platform a backslash is an ordinary character, so the file lands in the folder
  // under the name "a\ostrtp_..."; the reported name must still drop everything up to it.
  std::string name = dir_.path() + "/a\\ostrtp";
  EXPECT_EQ(0, logger_.Open(name.c_str()));
  EXPECT_EQ(std::string("ostrtp") + kStamp + "_0.log", logger_.GetCurrentFileName());
}

TEST_F(FileLoggerTest, NullNameOrMissingFolderOpensNothing) {
  EXPECT_EQ(0, logger_.Open(nullptr));
  EXPECT_EQ(0, logger_.Write("dropped"));

  std::string missing = dir_.path() + "/missing/ostrtp";
  // Unlike a null name, a name whose file cannot be created is reported as -1; writes after either
  // one are dropped with 0.
  EXPECT_EQ(-1, logger_.Open(missing.c_str()));
  EXPECT_EQ(0, logger_.Write("dropped"));
  EXPECT_TRUE(ListDir(dir_.path()).empty());
}

TEST_F(FileLoggerTest, WriteEndsEveryLineInExactlyOneEndOfLine) {
  ASSERT_EQ(0, logger_.Open(base_.c_str()));
  struct Case {
    const char* line;
    const char* written;
  } cases[] = {
      {"no end of line", "no end of line\r\n"},
      {"already ended\r\n", "already ended\r\n"},
      {"ends in LF\n", "ends in LF\n"},
      {"", "\r\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_EQ(0, logger_.Write(c.line));
    expected += c.written;
    // The file is read while the logger still has it open, so this also depends on Write flushing
    // each line.
    EXPECT_EQ(expected, ReadFile(FilePath(0))) << "after writing \"" << c.line << "\"";
  }
  EXPECT_EQ(0, logger_.Write(nullptr));
  EXPECT_EQ(expected, ReadFile(FilePath(0)));
}

// One maximum as set, as LogGetMaxLogSize returns it, and as bytes. Setting 5 is stored as 2,
// while 0 and -3 are stored unchanged and turn rotation off.
struct RotationCase {
  int set_mib;
  int stored_mib;
  long long threshold;  // 0: never rotates
};

void PrintTo(const RotationCase& c, std::ostream* out) {
  *out << "max " << c.set_mib << " MiB";
}

class FileLoggerRotationTest : public FileLoggerTest,
                               public ::testing::WithParamInterface<RotationCase> {};

TEST_P(FileLoggerRotationTest, SwitchesAfterTheLineThatCrossesTheMaximum) {
  const RotationCase& c = GetParam();
  LogSetMaxLogSize(c.set_mib);
  EXPECT_EQ(c.stored_mib, LogGetMaxLogSize());
  ASSERT_EQ(0, logger_.Open(base_.c_str()));

  if (c.threshold == 0) {
    // Writes 2,050 lines, two more than fill 2 MiB, the largest maximum that can be stored. Any
    // active limit would have switched files by then.
    for (long long written = 0; written < 2 * kMiB + 2048; written += 1024) {
      logger_.Write(KiBLine('a').c_str());
    }
    EXPECT_EQ(std::vector<std::string>{std::string("ostrtp") + kStamp + "_0.log"},
              ListDir(dir_.path()));
    EXPECT_EQ(2 * kMiB + 2048, static_cast<long long>(std::filesystem::file_size(FilePath(0))));
    return;
  }

  // Stops exactly at the limit: 1,024 lines for 1 MiB, 2,048 for 2 MiB.
  for (long long written = 0; written < c.threshold; written += 1024) {
    logger_.Write(KiBLine('a').c_str());
  }
  // Exactly at the maximum is not beyond it: this line still goes to the first file and is the
  // one that takes it over.
  logger_.Write(KiBLine('b').c_str());
  EXPECT_EQ(c.threshold + 1024, static_cast<long long>(std::filesystem::file_size(FilePath(0))));
  EXPECT_FALSE(FileExists(FilePath(1)));
  EXPECT_EQ(std::string("ostrtp") + kStamp + "_0.log", logger_.GetCurrentFileName());

  // The size check precedes the write, so this line finds the first file 1,024 bytes over and goes
  // whole into file 1.
  logger_.Write(KiBLine('c').c_str());
  EXPECT_EQ(c.threshold + 1024, static_cast<long long>(std::filesystem::file_size(FilePath(0))));
  EXPECT_EQ(KiBLine('c'), ReadFile(FilePath(1)));
  EXPECT_EQ(std::string("ostrtp") + kStamp + "_1.log", logger_.GetCurrentFileName());
}

INSTANTIATE_TEST_SUITE_P(MaxSizes, FileLoggerRotationTest,
                         ::testing::Values(RotationCase{1, 1, 1 * kMiB},
                                           RotationCase{2, 2, 2 * kMiB},
                                           RotationCase{5, 2, 2 * kMiB},
                                           RotationCase{0, 0, 0},
                                           RotationCase{-3, -3, 0}));

TEST_F(FileLoggerTest, FailedRotationLeavesLoggerClosedForGood) {
  std::string sub = dir_.path() + "/sub";
  std::filesystem::create_directory(sub);
  std::string name = sub + "/ostrtp";
  ASSERT_EQ(0, logger_.Open(name.c_str()));
  // The bound is inclusive, so 1,025 lines are written and the file ends at 1,049,600 bytes, over
  // the 1 MiB that the reset sets. The next write must therefore rotate.
  for (long long written = 0; written <= kMiB; written += 1024) {
    logger_.Write(KiBLine('a').c_str());
  }
  // Take the folder away so that the next file cannot be created, then give it back: the logger
  // must not come back to life.
  std::filesystem::remove_all(sub);
  // This write closes file 0, moves to index 1 and fails to open it, so the line is dropped.
  logger_.Write(KiBLine('b').c_str());
  std::filesystem::create_directory(sub);
  logger_.Write(KiBLine('c').c_str());
  logger_.Write(KiBLine('d').c_str());
  EXPECT_TRUE(ListDir(sub).empty());
  // The index moved on before the failed open, so the reported name is that of a file that was not
  // created.
  EXPECT_EQ(std::string("ostrtp") + kStamp + "_1.log", logger_.GetCurrentFileName());
}

}  // namespace
}  // namespace ostrel
