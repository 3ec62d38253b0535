#include "service/content/device_choice_file.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace content {
namespace {

class DeviceChoiceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    path_ = dir_.GetPath().Append("device.ini");
  }

  std::string Contents() const {
    std::string contents;
    base::ReadFileToString(path_, &contents);
    return contents;
  }

  base::ScopedTempDir dir_;
  base::FilePath path_;
};

// od prints the bytes as the file holds them, so the line ends are judged from outside.
TEST_F(DeviceChoiceFileTest, StoreWritesThreeCrLfLines) {
  DeviceChoiceFile file(path_);
  ASSERT_TRUE(file.Store("A", "B", "C"));
  int status = -1;
  const std::string od =
      sorvetil::media_tools::RunCapture("od -An -c '" + path_.value() + "'", &status);
  ASSERT_EQ(status, 0) << "od";
  EXPECT_EQ(od, "   A  \\r  \\n   B  \\r  \\n   C  \\r  \\n\n");

  const DeviceChoices read = file.Read();
  EXPECT_EQ(read.video, "A");
  EXPECT_EQ(read.audio, "B");
  EXPECT_EQ(read.speaker, "C");
  EXPECT_TRUE(read.AllSet());
}

struct ReadCase {
  const char* name;
  const char* contents;  // Null: no file.
  const char* video;
  const char* audio;
  const char* speaker;
  bool all_set;
};

const ReadCase kReadCases[] = {
    {"no_file", nullptr, " ", " ", " ", false},
    {"empty", "", "", " ", " ", false},
    {"one_line", "cam\r\n", "cam", "", " ", false},
    {"one_line_without_end", "cam", "cam", "", " ", false},
    {"two_lines_empty_speaker", "cam\r\nmic\r\n", "cam", "mic", "", true},
    {"three_lines", "cam\r\nmic\r\nspk\r\n", "cam", "mic", "spk", true},
    {"blank_value", "cam\r\n \r\nspk\r\n", "cam", " ", "spk", false},
    {"lf_only", "cam\nmic\nspk\n", "cam", "mic", "spk", true},
    {"mixed_ends", "cam\nmic\r\nspk", "cam", "mic", "spk", true},
    {"empty_lines", "\r\n\r\n\r\n", "", "", "", true},
    {"more_lines", "a\nb\nc\nd\ne\n", "a", "b", "c", true},
    {"lone_cr_kept", "c\ram\nmic\nspk\n", "c\ram", "mic", "spk", true},
    {"utf8", "摄像头\r\n麦克风\r\n扬声器\r\n", "摄像头", "麦克风", "扬声器", true},
};

class DeviceChoiceReadTest : public DeviceChoiceFileTest,
                             public testing::WithParamInterface<ReadCase> {};

TEST_P(DeviceChoiceReadTest, Table) {
  const ReadCase& c = GetParam();
  if (c.contents) {
    ASSERT_TRUE(base::WriteFile(path_, c.contents));
  }
  const DeviceChoices read = DeviceChoiceFile(path_).Read();
  EXPECT_EQ(read.video, c.video);
  EXPECT_EQ(read.audio, c.audio);
  EXPECT_EQ(read.speaker, c.speaker);
  EXPECT_EQ(read.AllSet(), c.all_set);
}

INSTANTIATE_TEST_SUITE_P(Files, DeviceChoiceReadTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

// A page value with a line break would shift the lines the next session reads; a NUL ends a
// value as a C string would.
TEST_F(DeviceChoiceFileTest, ValuesCannotShiftTheLines) {
  DeviceChoiceFile file(path_);
  ASSERT_TRUE(file.Store("cam\r\nfake mic", std::string("mic\0tail", 8), "\n\nspk\r"));
  EXPECT_EQ(Contents(), "camfake mic\r\nmic\r\nspk\r\n");
  const DeviceChoices read = file.Read();
  EXPECT_EQ(read.video, "camfake mic");
  EXPECT_EQ(read.audio, "mic");
  EXPECT_EQ(read.speaker, "spk");

  ASSERT_TRUE(file.Store("", " ", std::string("\0", 1)));
  EXPECT_EQ(Contents(), "\r\n \r\n\r\n");
  EXPECT_FALSE(file.Read().AllSet());
}

// The new choices are written beside the file and renamed over it: a store whose write fails
// (here: the file-size limit cuts it short, which binds root too) keeps the old choices whole,
// where truncating the file first would have lost them, and leaves no temporary file behind.
TEST_F(DeviceChoiceFileTest, FailedStoreKeepsTheOldChoices) {
  DeviceChoiceFile file(path_);
  ASSERT_TRUE(file.Store("old cam", "old mic", "old spk"));

  struct sigaction ignore {};
  struct sigaction previous_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous_action), 0);
  struct rlimit previous_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  struct rlimit small = previous_limit;
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool stored = file.Store("new cam", "new mic", "new spk");
  ::setrlimit(RLIMIT_FSIZE, &previous_limit);
  ::sigaction(SIGXFSZ, &previous_action, nullptr);

  EXPECT_FALSE(stored);
  EXPECT_EQ(Contents(), "old cam\r\nold mic\r\nold spk\r\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.GetPath().value()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"device.ini"});

  // A folder that is gone fails the same way, quietly.
  EXPECT_FALSE(DeviceChoiceFile(dir_.GetPath().Append("gone").Append("device.ini"))
                   .Store("a", "b", "c"));
}

TEST_F(DeviceChoiceFileTest, HugeFileReadsOnlyAsFarAsTheCap) {
  std::string contents = "cam\r\n" + std::string(DeviceChoiceFile::kMaxFileBytes * 4, 'm') + "\r\nspk\r\n";
  ASSERT_TRUE(base::WriteFile(path_, contents));
  const DeviceChoices read = DeviceChoiceFile(path_).Read();
  EXPECT_EQ(read.video, "cam");
  EXPECT_EQ(read.audio.size(), DeviceChoiceFile::kMaxFileBytes - 5);
  EXPECT_EQ(read.speaker, "");
}

TEST_F(DeviceChoiceFileTest, DefaultPathIsUnderTheUsersFolder) {
  ::setenv("SORVETIL_APPDATA", dir_.GetPath().value().c_str(), 1);
  EXPECT_EQ(DeviceChoiceFile().path(),
            dir_.GetPath().Append("Dravu").Append("Sorvetil").Append("device.ini"));
  ::unsetenv("SORVETIL_APPDATA");
}

}  // namespace
}  // namespace content
