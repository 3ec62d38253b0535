/*
 * Checks path keys through PathProvider directly and through PathService after registration.
 * Scoped guards set the environment, and the same key is resolved again under different settings,
 * so the tests pass only if an earlier answer is not kept.
 */
#include "service/base_additions/path_provider.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include "base/files/path_service.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Sets or clears one environment variable for the life of the object and puts the old value
// back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied into a string, since the text getenv points to may change once the variable is set
    // again.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Holds no value when the variable was not set, which differs from an empty one: the destructor
  // then unsets it.
  std::optional<std::string> old_;
};

std::string Resolve(int key) {
  FilePath path("untouched");
  if (!PathService::Get(key, &path)) return "<false>";
  return path.value();
}

class PathProviderTest : public testing::Test {
 protected:
  void SetUp() override { RegisterPathProvider(); }
};

TEST_F(PathProviderTest, RoamingAppDataFollowsTheDeploymentSetting) {
  // Needed by the last block, where neither other variable counts and the answer is built from
  // HOME.
  ScopedEnvironment home("HOME", "/home/streamer");
  {
    ScopedEnvironment appdata("SORVETIL_APPDATA", "/srv/appdata");
    ScopedEnvironment xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(Resolve(DIR_ROAMING_APP_DATA), "/srv/appdata");
  }
  {
    ScopedEnvironment appdata("SORVETIL_APPDATA", nullptr);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(Resolve(DIR_ROAMING_APP_DATA), "/xdg");
  }
  {
    // A relative setting would move with the current folder, so it does not count.
    ScopedEnvironment appdata("SORVETIL_APPDATA", "relative/appdata");
    ScopedEnvironment xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(Resolve(DIR_ROAMING_APP_DATA), "/home/streamer/.config");
  }
}

TEST_F(PathProviderTest, CommonFilesFollowsTheDeploymentSetting) {
  {
    ScopedEnvironment program_files("SORVETIL_PROGRAM_FILES", "/opt/common");
    EXPECT_EQ(Resolve(DIR_COMMON_FILES), "/opt/common");
  }
  ScopedEnvironment program_files("SORVETIL_PROGRAM_FILES", nullptr);
  std::string prefix = Resolve(DIR_COMMON_FILES);
  // Ends the test on a failed lookup, whose marker text would otherwise be taken for a path below.
  ASSERT_NE(prefix, "<false>");
  EXPECT_EQ(prefix.front(), '/');
}

TEST_F(PathProviderTest, AnswersTheKitKeysAndRefusesOthers) {
  FilePath exe;
  ASSERT_TRUE(PathProvider(FILE_EXE, &exe));
  FilePath exe_dir;
  ASSERT_TRUE(PathProvider(DIR_EXE, &exe_dir));
  EXPECT_EQ(exe_dir.value(), exe.DirName().value());
  FilePath module;
  ASSERT_TRUE(PathProvider(FILE_MODULE, &module));
  FilePath module_dir;
  ASSERT_TRUE(PathProvider(DIR_MODULE, &module_dir));
  EXPECT_EQ(module_dir.value(), module.DirName().value());

  // The cast gives the list a single element type, without which the loop could not deduce it.
  for (int key : {-1, 0, static_cast<int>(DIR_CURRENT), 9, 100}) {
    FilePath path("untouched");
    EXPECT_FALSE(PathProvider(key, &path)) << key;
    EXPECT_EQ(path.value(), "untouched") << key;
  }
  EXPECT_EQ(Resolve(9), "<false>");
}

TEST_F(PathProviderTest, AnOverrideStillWins) {
  ASSERT_TRUE(PathService::Override(DIR_ROAMING_APP_DATA, FilePath("/override")));
  EXPECT_EQ(Resolve(DIR_ROAMING_APP_DATA), "/override");
  // The override lives in PathService, not in the fixture, so one left behind would answer in
  // later tests.
  EXPECT_TRUE(PathService::RemoveOverride(DIR_ROAMING_APP_DATA));
}

}  // namespace
}  // namespace base
