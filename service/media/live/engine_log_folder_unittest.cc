/*
 * Runs PrepareEngineLogFolder() against a real temporary directory, which SORVETIL_APPDATA puts in
 * the place of the user's application data, once where the folder can be made and once where it
 * cannot.
 */
#include "service/media/live/engine_log_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/files/scoped_temp_dir.h"
#include "service/base_additions/path_provider.h"

namespace media {
namespace {

class EngineLogFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::RegisterPathProvider();
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
  }
  // The variable belongs to the whole process, so a later test would otherwise inherit a path
  // whose temporary directory is gone.
  void TearDown() override { unsetenv("SORVETIL_APPDATA"); }

  base::ScopedTempDir temp_;
};

TEST_F(EngineLogFolderTest, MakesTheRtpFolderWithItsParents) {
  setenv("SORVETIL_APPDATA", temp_.GetPath().value().c_str(), 1);
  const std::string folder = PrepareEngineLogFolder();
  EXPECT_EQ(folder, temp_.GetPath().value() + "/Dravu/Sorvetil/rtp");
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // An existing folder is taken as it is.
  EXPECT_EQ(PrepareEngineLogFolder(), folder);
}

TEST_F(EngineLogFolderTest, AFolderThatCannotBeMadeGivesTheEmptyText) {
  // A regular file stands where a parent directory is needed, so nothing can be created below it.
  const std::string blocker = temp_.GetPath().value() + "/file";
  std::ofstream(blocker) << "not a folder";
  setenv("SORVETIL_APPDATA", blocker.c_str(), 1);
  EXPECT_EQ(PrepareEngineLogFolder(), "");
}

}  // namespace
}  // namespace media
