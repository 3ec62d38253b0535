#include "engine/sessions/superlogic/rtp_player_engine_api.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A folder of its own that goes with the test.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/player_engine_XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string Put(const char* source) const {
    const std::string target = path_ + "/" + kCindralLibraryName;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
  }

 private:
  std::string path_;
};

TEST(CindralPlayerApiLoadTest, FindsEveryNameOrNamesTheFirstMissingOne) {
  struct Case {
    const char* library;  // copied into the folder; null leaves it empty
    int result;
    const char* missing;
  };
  const Case cases[] = {
      {nullptr, -1, ""},
      {INCOMPLETE_ENGINE_PATH, -1, "cdrtcSetAudioDev"},
      {FAKE_ENGINE_PATH, 0, ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path =
        c.library ? folder.Put(c.library) : folder.path() + "/" + kCindralLibraryName;
    CindralPlayerApi api{};
    std::string missing = "stale";
    EXPECT_EQ(LoadCindralPlayerApi(path, &api, &missing), c.result) << path;
    EXPECT_EQ(missing, c.missing);
    if (c.result == 0) {
      // The table calls into the library that was loaded.
      EXPECT_STREQ(api.get_webrtc_git_version(), "fake-engine");
      int audio = -1, video = -1;
      EXPECT_EQ(api.start_player(0, 500, "", 0, 0, 0, &audio, &video, nullptr, 1), 0);
      EXPECT_EQ(audio, 0);
      EXPECT_EQ(video, 1);
    }
  }
}

TEST(CindralPlayerApiLoadTest, NeverSearchesTheLibraryPath) {
  // A bare name or a relative path would make the loader search; both are refused even when
  // the search would find the file.
  TempFolder folder;
  folder.Put(FAKE_ENGINE_PATH);
  setenv("LD_LIBRARY_PATH", folder.path().c_str(), 1);
  const std::string old_folder = fs::current_path();
  fs::current_path(folder.path());
  CindralPlayerApi api{};
  std::string missing;
  EXPECT_EQ(LoadCindralPlayerApi(kCindralLibraryName, &api, &missing), -1);
  EXPECT_EQ(LoadCindralPlayerApi(std::string("./") + kCindralLibraryName, &api, &missing), -1);
  fs::current_path(old_folder);
  unsetenv("LD_LIBRARY_PATH");
}

TEST(CindralPlayerApiLoadTest, TheSharedTableComesFromTheProgramsFolder) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "ostrel_superlogic_unittests"));
  // This test program's folder holds no engine library: the table stays missing, whatever
  // the process has loaded from elsewhere.
  ASSERT_FALSE(fs::exists(folder + kCindralLibraryName))
      << "an engine library lies beside the test program";
  std::string missing;
  EXPECT_EQ(SharedCindralPlayerApi(&missing), nullptr);
  EXPECT_EQ(missing, "");
}

}  // namespace
}  // namespace ostrel
