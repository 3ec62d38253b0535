/*
 * These tests run the file helpers and PathService against the real file system and environment.
 * The FileUtilTest cases work inside a temporary folder made fresh for each test, so fixed names
 * such as "a" or "copy" cannot clash between them. The PathServiceTest cases change environment
 * variables of the whole process, which the fixture saves before and restores after each one.
 */
#include "base/files/file_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/fifo_readers.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The ScopedTempDir member deletes the folder and what the test left in it when the fixture is
// destroyed.
class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.CreateUniqueTempDir()); }
  FilePath Path(const char* name) const { return temp_.GetPath().Append(name); }

  ScopedTempDir temp_;
};

TEST_F(FileUtilTest, WriteReadAppendAndSize) {
  FilePath file = Path("device.ini");
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The ten bytes show that neither the write nor the read stops at it or changes line ends.
  std::string content("A\r\nB\r\n\0C\r\n", 10);
  EXPECT_EQ(10, WriteFile(file, content.data(), 10));
  std::string read;
  EXPECT_TRUE(ReadFileToString(file, &read));
  EXPECT_EQ(content, read);
  EXPECT_TRUE(AppendToFile(file, "tail"));
  int64_t size = 0;
  EXPECT_TRUE(GetFileSize(file, &size));
  // Ten bytes written plus the four of "tail".
  EXPECT_EQ(14, size);
  FileReadError error = FileReadError::kFailed;
  // A limit equal to the file's length still succeeds; only a longer file is refused.
  EXPECT_TRUE(ReadFileToStringWithMaxSize(file, &read, 14, &error));
  EXPECT_EQ(error, FileReadError::kNone);
  // Four bytes fit, so the read fails yet keeps "A\r\nB", the start of the file.
  EXPECT_FALSE(ReadFileToStringWithMaxSize(file, &read, 4, &error));
  EXPECT_EQ("A\r\nB", read);
  EXPECT_EQ(error, FileReadError::kTooLarge);
  EXPECT_FALSE(ReadFileToStringWithMaxSize(Path("missing"), &read, 4, &error));
  EXPECT_EQ(error, FileReadError::kNotFound);
  EXPECT_FALSE(ReadFileToString(Path("missing"), &read));
  EXPECT_FALSE(GetFileSize(Path("missing"), &size));
  // Writing creates the file but not its missing parent folders.
  EXPECT_EQ(-1, WriteFile(Path("no/such/dir/file"), "x", 1));
}

// What a hostile local program can put where a settings file belongs: a FIFO that no one
// writes, a link to a device that never ends, a folder. None is read, and none holds the
// reader (each read runs on a thread of its own, set free should it wait).
TEST_F(FileUtilTest, OnlyRegularFilesAreReadAndNothingWaits) {
  const FilePath fifo = Path("settings.ini");
  ASSERT_EQ(::mkfifo(fifo.value().c_str(), 0600), 0);
  const FilePath zero = Path("device.ini");
  ASSERT_EQ(::symlink("/dev/zero", zero.value().c_str()), 0);
  const FilePath folder = Path("profile.xml");
  ASSERT_TRUE(CreateDirectory(folder));

  for (const FilePath& path : {fifo, zero, folder}) {
    SCOPED_TRACE(path.value());
    const FilePath copy = Path("copy");
    // Every reader, the bare open too, runs on the thread the FIFO's writer can set free:
    // one that waits is reported, and the test goes on.
    auto read = std::async(std::launch::async, [path, copy] {
      // Starts non-empty so that the check for "" below proves the reader cleared it.
      std::string contents = "before";
      FileReadError error = FileReadError::kNone;
      // The copy runs because the read returned false; ok is true if either of them accepted the
      // path.
      const bool ok = ReadFileToStringWithMaxSize(path, &contents, 1 << 20, &error) ||
                      CopyFile(path, copy);
      FileReadError open_error = FileReadError::kNone;
      const int fd = OpenRegularFileForReading(path, &open_error);
      if (fd >= 0) ::close(fd);
      return std::make_tuple(ok, contents, error, fd, open_error);
    });
    // Checked before get(), which would block for as long as a reader waits.
    EXPECT_TRUE(DoneWithoutWaitingOnFifos(read, {fifo.value()}));
    const auto [ok, contents, error, fd, open_error] = read.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(contents, "");
    EXPECT_EQ(error, FileReadError::kNotRegularFile);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(open_error, FileReadError::kNotRegularFile);
    EXPECT_FALSE(PathExists(copy));
  }
  // A link to a regular file is read like the file.
  ASSERT_TRUE(WriteFile(Path("real.ini"), "[App]\n"));
  ASSERT_EQ(::symlink(Path("real.ini").value().c_str(), Path("link.ini").value().c_str()), 0);
  std::string contents;
  EXPECT_TRUE(ReadFileToString(Path("link.ini"), &contents));
  EXPECT_EQ(contents, "[App]\n");
}

TEST_F(FileUtilTest, CreateDirectoryMakesParentsAndAcceptsExisting) {
  FilePath deep = Path("Dravu").Append("Sorvetil").Append("dump");
  EXPECT_TRUE(CreateDirectory(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(CreateDirectory(deep));
  ASSERT_TRUE(WriteFile(Path("file"), "x"));
  EXPECT_FALSE(CreateDirectory(Path("file")));
  // Both "file/below" and "file" count as missing folders. Making "file" comes first and fails,
  // because a regular file already has that name.
  EXPECT_FALSE(CreateDirectory(Path("file").Append("below")));
}

TEST_F(FileUtilTest, DeleteAndMove) {
  EXPECT_TRUE(DeleteFile(Path("never-there"), false));
  FilePath dir = Path("tree");
  ASSERT_TRUE(CreateDirectory(dir.Append("sub")));
  ASSERT_TRUE(WriteFile(dir.Append("sub").Append("f"), "data"));
  EXPECT_FALSE(DeleteFile(dir, false));  // Not empty.
  EXPECT_TRUE(DeleteFile(dir, true));
  EXPECT_FALSE(PathExists(dir));

  ASSERT_TRUE(WriteFile(Path("a"), "new"));
  ASSERT_TRUE(WriteFile(Path("b"), "old"));
  EXPECT_TRUE(Move(Path("a"), Path("b")));  // Replaces the target.
  std::string read;
  EXPECT_TRUE(ReadFileToString(Path("b"), &read));
  EXPECT_EQ("new", read);
  EXPECT_FALSE(PathExists(Path("a")));
  // The source went away with the first move, so rename fails for a reason other than EXDEV and no
  // copy is tried.
  EXPECT_FALSE(Move(Path("a"), Path("c")));

  EXPECT_TRUE(CopyFile(Path("b"), Path("c")));
  EXPECT_TRUE(ReadFileToString(Path("c"), &read));
  EXPECT_EQ("new", read);
  // The tree was deleted above, so this copy fails on a source that does not exist.
  EXPECT_FALSE(CopyFile(dir, Path("d")));
}

TEST_F(FileUtilTest, RecursiveDeleteDoesNotFollowLinks) {
  FilePath outside = Path("outside");
  ASSERT_TRUE(CreateDirectory(outside));
  ASSERT_TRUE(WriteFile(outside.Append("keep"), "x"));
  FilePath dir = Path("dir");
  ASSERT_TRUE(CreateDirectory(dir));
  // The link stands inside the folder to be deleted and points to a sibling outside it; following
  // it would remove "keep".
  ASSERT_EQ(0, symlink(outside.value().c_str(), dir.Append("link").value().c_str()));
  EXPECT_TRUE(DeleteFile(dir, true));
  EXPECT_TRUE(PathExists(outside.Append("keep")));
}

// Environment-driven keys; each case sets what it needs and restores it.
class PathServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = getenv(name);
      // The flag tells an unset variable from one set to an empty string, so each is restored as
      // it was.
      saved_.push_back(value ? std::make_pair(true, std::string(value))
                             : std::make_pair(false, std::string()));
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) {
        setenv(kNames[i], saved_[i].second.c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  static FilePath Get(int key) {
    FilePath path;
    // A failed lookup is reported with its key, and the test goes on with an empty path.
    EXPECT_TRUE(PathService::Get(key, &path)) << key;
    return path;
  }

  static constexpr const char* kNames[] = {"SORVETIL_APPDATA", "XDG_CONFIG_HOME", "HOME",
                                            "SORVETIL_PROGRAM_FILES", "TMPDIR"};
  // Entry i belongs to kNames[i]; TearDown relies on that order.
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(PathServiceTest, RoamingAppDataFallsBackInOrder) {
  // All three sources are set at once, then taken away from the front, so each answer shows which
  // one comes next.
  setenv("SORVETIL_APPDATA", "/srv/appdata", 1);
  setenv("XDG_CONFIG_HOME", "/xdg", 1);
  setenv("HOME", "/home/user", 1);
  EXPECT_EQ("/srv/appdata", Get(DIR_ROAMING_APP_DATA).value());
  unsetenv("SORVETIL_APPDATA");
  EXPECT_EQ("/xdg", Get(DIR_ROAMING_APP_DATA).value());
  setenv("XDG_CONFIG_HOME", "relative", 1);  // Only absolute values count.
  EXPECT_EQ("/home/user/.config", Get(DIR_ROAMING_APP_DATA).value());
  // Pins the number itself, so renumbering the keys fails here.
  EXPECT_EQ(5, DIR_ROAMING_APP_DATA);
}

TEST_F(PathServiceTest, CommonFilesTempAndProgramKeys) {
  setenv("SORVETIL_PROGRAM_FILES", "/opt/common", 1);
  EXPECT_EQ("/opt/common", Get(DIR_COMMON_FILES).value());
  unsetenv("SORVETIL_PROGRAM_FILES");
  // With the variable unset, the test asks only for an absolute path and does not fix which one.
  EXPECT_TRUE(Get(DIR_COMMON_FILES).IsAbsolute());
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ("/var/tmp", Get(DIR_TEMP).value());
  FilePath exe = Get(FILE_EXE);
  EXPECT_EQ("basekit_util_unittests", exe.BaseName().value());
  EXPECT_EQ(exe.DirName(), Get(DIR_EXE));
  // This kit is linked into the test program, so the module is the program.
  EXPECT_EQ(exe, Get(FILE_MODULE));
  EXPECT_EQ(exe.DirName(), Get(DIR_MODULE));
  FilePath unused;
  EXPECT_FALSE(PathService::Get(9, &unused));
  EXPECT_EQ(6, DIR_COMMON_FILES);
}

TEST_F(PathServiceTest, OverrideWinsUntilRemoved) {
  setenv("SORVETIL_APPDATA", "/from/env", 1);
  // The override wins although the environment variable is set as well.
  EXPECT_TRUE(PathService::Override(DIR_ROAMING_APP_DATA, FilePath("/test/appdata")));
  EXPECT_EQ("/test/appdata", Get(DIR_ROAMING_APP_DATA).value());
  // Overrides are shared by the whole process and TearDown restores only the environment, so one
  // left behind would reach later tests.
  EXPECT_TRUE(PathService::RemoveOverride(DIR_ROAMING_APP_DATA));
  EXPECT_EQ("/from/env", Get(DIR_ROAMING_APP_DATA).value());
}

}  // namespace
}  // namespace base
