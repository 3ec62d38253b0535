// The runtime libraries' copy into the install folder and their removal, with the program's
// folder and the program-files root of the test.
#include "service/content/register/runtime_libraries.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "service/content/register/pending_deletions_for_testing.h"

namespace content {
namespace {

namespace fs = std::filesystem;

class RuntimeLibrariesTest : public ::testing::Test {
 protected:
  RuntimeLibrariesTest() {
    const std::string root = fs::path(folders_.registry()).parent_path().string();
    program_ = root + "/program";
    program_files_ = root + "/program files";
    fs::create_directories(program_);
    base::PathService::Override(base::DIR_EXE, base::FilePath(program_));
    ::setenv("SORVETIL_PROGRAM_FILES", program_files_.c_str(), 1);
  }
  ~RuntimeLibrariesTest() override {
    ::unsetenv("SORVETIL_PROGRAM_FILES");
    base::PathService::RemoveOverride(base::DIR_EXE);
  }

  std::string Installed(const std::string& name) const {
    return program_files_ + "/Dravu/Sorvetil/" + name;
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The install folder's entries, relative to it.
  std::set<std::string> InstallFolder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Installed("")))
      names.insert(fs::relative(entry.path(), Installed("")).string());
    return names;
  }

  winstub::ScopedTestFolders folders_;
  std::string program_;
  std::string program_files_;
};

// Both libraries beside the program go in, over the copies an earlier install left; removing
// takes both out, moves one in use aside for the restart, and leaves the folder's other files.
TEST_F(RuntimeLibrariesTest, BothAreCopiedOverEarlierCopiesAndRemoved) {
  Write(program_ + "/msvcr120.dll", "C runtime, new");
  Write(program_ + "/msvcp120.dll", "C++ runtime, new");
  fs::create_directories(Installed(""));
  Write(Installed("msvcr120.dll"), "C runtime, old");
  Write(Installed("quillet.so"), "plug-in");

  CopyRuntimeLibraries();
  EXPECT_EQ(Read(Installed("msvcr120.dll")), "C runtime, new");
  EXPECT_EQ(Read(Installed("msvcp120.dll")), "C++ runtime, new");
  EXPECT_EQ(InstallFolder(), (std::set<std::string>{"msvcr120.dll", "msvcp120.dll", "quillet.so"}));

  // A library a browser still has loaded: a non-empty folder cannot be deleted as a file.
  fs::remove(Installed("msvcp120.dll"));
  fs::create_directories(Installed("msvcp120.dll/loaded"));
  RemoveRuntimeLibraries();
  EXPECT_EQ(InstallFolder(), (std::set<std::string>{"msvcp120.dll0", "msvcp120.dll0/loaded",
                                                    "quillet.so"}));
  EXPECT_EQ(PendingDeletions(), std::vector<std::string>{Installed("msvcp120.dll0")});
  RemoveRuntimeLibraries();  // nothing left to remove
  EXPECT_EQ(InstallFolder().size(), 3u);
}

// A program without them (as this platform's builds are) copies nothing and leaves what is
// installed alone; one library alone is copied alone, and a copy that fails is logged while
// the other goes on.
TEST_F(RuntimeLibrariesTest, OnlyWhatIsBesideTheProgramIsCopied) {
  base::ScopedLogCapture log;
  CopyRuntimeLibraries();
  EXPECT_TRUE(fs::is_directory(Installed("")));
  EXPECT_TRUE(InstallFolder().empty());
  RemoveRuntimeLibraries();
  EXPECT_TRUE(fs::is_directory(Installed("")));

  Write(program_ + "/msvcp120.dll", "C++ runtime");
  CopyRuntimeLibraries();
  EXPECT_EQ(InstallFolder(), std::set<std::string>{"msvcp120.dll"});

  Write(program_ + "/msvcr120.dll", "C runtime");
  fs::create_directories(Installed("msvcr120.dll/taken"));
  fs::remove(Installed("msvcp120.dll"));
  CopyRuntimeLibraries();
  EXPECT_EQ(log.Count("Copy msvcr120.dll failed! LastError:5"), 1u);
  EXPECT_EQ(Read(Installed("msvcp120.dll")), "C++ runtime");
  EXPECT_EQ(log.Count("Copy msvcp120.dll failed!"), 0u);
}

// A file where the install folder belongs: nothing is copied and the file stays.
TEST_F(RuntimeLibrariesTest, NoInstallFolderCopiesNothing) {
  Write(program_ + "/msvcr120.dll", "C runtime");
  fs::create_directories(program_files_);
  Write(program_files_ + "/Dravu", "not a folder");
  CopyRuntimeLibraries();
  RemoveRuntimeLibraries();
  EXPECT_EQ(Read(program_files_ + "/Dravu"), "not a folder");
  EXPECT_EQ(std::distance(fs::directory_iterator(program_files_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace content
