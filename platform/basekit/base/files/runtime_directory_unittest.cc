/*
 * The tests steer the runtime folder through its two environment variables and check both the
 * chosen path and the verdict on what stands there. Most cases put that folder inside a temporary
 * one and run the creating and the checking function on it, expecting the same answer from both.
 * Modes are read back from the file system to show what was made or left alone.
 */
#include "base/files/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Each case sets the two variables its own way; the fixture puts back what the run had.
class RuntimeDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    saved_own_ = Get("SORVETIL_RUNTIME_DIR");
    saved_xdg_ = Get("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    Set("SORVETIL_RUNTIME_DIR", saved_own_);
    Set("XDG_RUNTIME_DIR", saved_xdg_);
  }

  static std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable becomes nullopt and an empty one an empty string; Set turns nullopt back
    // into unset.
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::string InTemp(const char* name) const { return temp_.GetPath().Append(name).value(); }
  static unsigned ModeOf(const std::string& path) {
    struct stat st;
    // lstat reports on the path itself, not a link's target. A missing path gives 0, which the
    // tests use as "nothing there".
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  ScopedTempDir temp_;
  std::optional<std::string> saved_own_;
  std::optional<std::string> saved_xdg_;
};

TEST_F(RuntimeDirectoryTest, OwnSettingThenXdgThenTmp) {
  const std::string fallback = "/tmp/sorvetil-" + std::to_string(::geteuid());
  // Each row gives the two settings and the expected path. Trailing slashes are dropped, so
  // "/srv/own//" gives "/srv/own", but a lone "/" stays.
  const struct {
    std::optional<std::string> own;
    std::optional<std::string> xdg;
    std::string path;
  } kCases[] = {
      {"/srv/own", "/run/user/7", "/srv/own"},
      {"/srv/own//", std::nullopt, "/srv/own"},
      {"/", std::nullopt, "/"},
      {"", "/run/user/7", "/run/user/7/sorvetil"},  // an empty setting is no setting
      {std::nullopt, "/run/user/7", "/run/user/7/sorvetil"},
      {std::nullopt, "", fallback},
      {std::nullopt, std::nullopt, fallback},
  };
  for (const auto& c : kCases) {
    Set("SORVETIL_RUNTIME_DIR", c.own);
    Set("XDG_RUNTIME_DIR", c.xdg);
    EXPECT_EQ(RuntimeDirectoryPath(), c.path)
        << c.own.value_or("(unset)") << " " << c.xdg.value_or("(unset)");
  }
}

TEST_F(RuntimeDirectoryTest, MakesTheMissingFolderPrivate) {
  Set("SORVETIL_RUNTIME_DIR", std::nullopt);
  // Neither "run" nor "run/user" exists yet, so the parents have to be made along with the final
  // "sorvetil".
  Set("XDG_RUNTIME_DIR", InTemp("run/user"));
  const std::string dir = EnsureRuntimeDirectory();
  EXPECT_EQ(dir, InTemp("run/user/sorvetil"));
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(InTemp("run/user")), 0700u);  // parents it made too
}

TEST_F(RuntimeDirectoryTest, RefusesAFolderNotPrivateToTheUserAtBothEnds) {
  struct Case {
    unsigned mode;
    bool accepted;
  } cases[] = {{0700, true}, {0755, false}, {0777, false}, {0770, false}, {0701, false},
               {0500, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    // The number is printed in decimal, so 0700 makes the folder "mode448"; the name only has to
    // differ between cases.
    const std::string dir = InTemp(("mode" + std::to_string(c.mode)).c_str());
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // The umask can clear bits from the mode given to mkdir but does not affect chmod, so the
    // folder gets exactly the mode under test.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    Set("SORVETIL_RUNTIME_DIR", dir);
    std::string made_error;
    std::string verified_error;
    EXPECT_EQ(EnsureRuntimeDirectory(&made_error), c.accepted ? dir : "");
    EXPECT_EQ(VerifiedRuntimeDirectory(&verified_error), c.accepted ? dir : "");
    EXPECT_EQ(ModeOf(dir), c.mode) << "the folder is left as it was";
    if (!c.accepted) {
      EXPECT_NE(made_error.find("has mode"), std::string::npos) << made_error;
      // Equal texts show that both functions refuse for the same reason.
      EXPECT_EQ(verified_error, made_error);
    }
  }
  // A client does not make the folder it only connects in.
  Set("SORVETIL_RUNTIME_DIR", InTemp("never_made"));
  std::string error;
  EXPECT_EQ(VerifiedRuntimeDirectory(&error), "");
  EXPECT_EQ(error, "runtime folder " + InTemp("never_made") + " is missing");
  EXPECT_EQ(ModeOf(InTemp("never_made")), 0u);
}

TEST_F(RuntimeDirectoryTest, RefusesWhatIsNotARealFolder) {
  const std::string real = InTemp("real");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  const std::string link = InTemp("link");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  const std::string file = InTemp("file");
  ASSERT_TRUE(WriteFile(FilePath(file), "x"));
  // The link leads to a folder that would pass by itself, so it is refused only for being a link.
  // The last path lies below a regular file, where no folder can be made.
  for (const std::string& path : {link, file, file + "/below"}) {
    Set("SORVETIL_RUNTIME_DIR", path);
    EXPECT_EQ(EnsureRuntimeDirectory(), "") << path;
    EXPECT_EQ(VerifiedRuntimeDirectory(), "") << path;
  }
}

TEST_F(RuntimeDirectoryTest, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  // As another user could have made the /tmp fallback before us, with the right mode.
  const std::string dir = InTemp("theirs");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // The mode stays 0700, so the owner is the only thing left to refuse.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  Set("SORVETIL_RUNTIME_DIR", dir);
  std::string error;
  EXPECT_EQ(EnsureRuntimeDirectory(&error), "");
  EXPECT_EQ(error, "runtime folder " + dir + " belongs to user 65534, not " +
                       std::to_string(::geteuid()));
  EXPECT_EQ(VerifiedRuntimeDirectory(), "");
}

}  // namespace
}  // namespace base
