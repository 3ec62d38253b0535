/*
 * Exercises removal and replacement on real files, with the system's list of pending deletions as
 * the second witness. A file in use is imitated by a non-empty folder, whose inner file "pages"
 * then proves that the whole thing was moved and not rebuilt. Each test sets up the names already
 * taken, runs one of the two functions and checks what stands under the old name, under the
 * numbered name and in the list.
 */
#include "service/content/register/register_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/win32.h"
#include "service/content/register/pending_deletions_for_testing.h"

namespace content {
namespace {

namespace fs = std::filesystem;

class RegisterFilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return fs::path(folders_.registry()).parent_path().string() + "/" + name;
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A non-empty folder in the file's place: it cannot be deleted as a file, as a module a
  // browser has loaded cannot be on Windows.
  void MakeUndeletable(const std::string& name) {
    fs::create_directories(Path(name) + "/loaded");
    Write(name + "/loaded/pages", "mapped");
  }
  winstub::ScopedTestFolders folders_;
};

TEST_F(RegisterFilesTest, RemoveFileTakesTheFirstFreeNumberUpTo99) {
  struct Case {
    const char* name;
    int taken_before;  // names 0..taken_before-1 exist already
    bool all_taken_by_folders;
    int expected_number;  // -1: deleted outright; -2: nothing there
  } cases[] = {
      {"missing", 0, false, -2},
      {"deletable", 0, false, -1},
      {"in_use", 0, false, 0},
      {"in_use_again", 3, false, 3},
      {"crowded", 99, false, 99},
      // Every name taken: the last one is replaced (an empty folder gives way).
      {"full", 100, true, 99},
  };
  std::vector<std::string> expected_deletions;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    if (c.expected_number == -1) Write(name, "old module");
    // A result of 0 or more needs something that resists deletion; "missing" (-2) gets neither
    // this nor a plain file, so its name stays free.
    if (c.expected_number >= 0) MakeUndeletable(name);
    // For "in_use_again" this takes numbers 0, 1 and 2, so the move goes to 3; for "crowded" it
    // takes 0 to 98, which leaves 99 free.
    for (int n = 0; n < c.taken_before; ++n) {
      if (c.all_taken_by_folders)
        fs::create_directory(Path(name + std::to_string(n)));
      else
        Write(name + std::to_string(n), "older");
    }
    EXPECT_TRUE(RemoveFile(base::FilePath(Path(name))));
    EXPECT_FALSE(fs::exists(Path(name)));
    if (c.expected_number >= 0) {
      const std::string aside = Path(name + std::to_string(c.expected_number));
      EXPECT_EQ(Read(name + std::to_string(c.expected_number) + "/loaded/pages"), "mapped");
      expected_deletions.push_back(aside);
      // Just "in_use_again" passes this check; in "full" the taken names are folders, which cannot
      // be read as text.
      if (c.taken_before > 0 && c.taken_before < 99) {
        EXPECT_EQ(Read(name + "0"), "older") << "taken names stay as they were";
      }
    }
  }
  // The list keeps the order of the cases: four entries, as "missing" and "deletable" schedule
  // nothing.
  EXPECT_EQ(PendingDeletions(), expected_deletions);
}

TEST_F(RegisterFilesTest, RemoveFileFailsWhenNothingCanMove) {
  // The 99th name is a non-empty folder: nothing may replace it, so the file stays.
  MakeUndeletable("stuck");
  // Takes 0 to 98, so number 99 is the one name left to try.
  for (int n = 0; n < 99; ++n) Write("stuck" + std::to_string(n), "x");
  MakeUndeletable("stuck99");
  EXPECT_FALSE(RemoveFile(base::FilePath(Path("stuck"))));
  EXPECT_TRUE(fs::is_directory(Path("stuck/loaded")));
  // The deletion is scheduled after a successful move, so a failed one must leave the list empty.
  EXPECT_TRUE(PendingDeletions().empty());
}

TEST_F(RegisterFilesTest, CopyReplacingWritesTheNewFileBesideOneInUse) {
  Write("new.so", "new module");
  MakeUndeletable("quillet.so");
  ASSERT_TRUE(CopyFileReplacing(base::FilePath(Path("new.so")), base::FilePath(Path("quillet.so"))));
  EXPECT_EQ(Read("quillet.so"), "new module");
  EXPECT_EQ(Read("quillet.so0/loaded/pages"), "mapped");
  EXPECT_EQ(PendingDeletions(), std::vector<std::string>{Path("quillet.so0")});

  // The target is now a plain file and is deleted without trouble, so the failure comes from the
  // missing source.
  EXPECT_FALSE(CopyFileReplacing(base::FilePath(Path("missing.so")),
                                 base::FilePath(Path("quillet.so"))));
  // An empty target counts as already removed, so it is the copy itself that has to fail.
  EXPECT_FALSE(CopyFileReplacing(base::FilePath(Path("new.so")), base::FilePath()));
}

}  // namespace
}  // namespace content
