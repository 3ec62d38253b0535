/*
 * Runs the copy, delete and move calls on real files in a test folder and compares contents, modes
 * and last errors. The fixture turns short names into paths in the folder that also holds the test
 * registry, and it reads delayed moves back from the registry value they are appended to. The last
 * test feeds damaged lists straight to the splitter, without files or registry.
 */
#include "platform/winstub/file_api.h"

#include <sys/stat.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/pending_file_renames.h"
#include "platform/winstub/registry_api.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/utf16.h"

namespace winstub {
namespace {

namespace fs = std::filesystem;

class FileApiTest : public ::testing::Test {
 protected:
  // Files of the test live beside the registry folder.
  std::string Native(const std::string& name) const {
    // An empty name gives the folder itself with a slash at its end, which the search for leftover
    // copies relies on.
    return fs::path(folders_.registry()).parent_path().string() + "/" + name;
  }
  std::u16string Path(const std::string& name) const { return Utf8ToUtf16(Native(name)); }
  void Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed by the end of the statement.
    std::ofstream(Native(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Native(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The pending operations as the registry holds them.
  std::vector<std::u16string> Pending() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return {};
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fills a buffer of that
    // size.
    RegQueryValueExW(key, kPendingFileRenameValue, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    RegQueryValueExW(key, kPendingFileRenameValue, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // The list ends with an empty string after its last pair.
    EXPECT_GE(size, 2u);
    if (size >= 2) {
      EXPECT_EQ(data[size - 1] | data[size - 2], 0);
    }
    return SplitMultiString(data);
  }

  ScopedTestFolders folders_;
};

TEST_F(FileApiTest, CopyReplacesTheTargetWholeAndKeepsTheMode) {
  // Longer than the 64 KiB copy buffer, so the copy needs several rounds: three full ones make
  // 196608 bytes and leave 3392.
  Write("source", std::string(200000, 'x'));
  ::chmod(Native("source").c_str(), 0750);
  Write("target", "old");
  ASSERT_TRUE(CopyFileW(Path("source").c_str(), Path("target").c_str(), FALSE));
  EXPECT_EQ(Read("target"), std::string(200000, 'x'));
  // Owner all, group read and execute are the 0750 set above; the temporary file starts with 0600
  // from mkostemp().
  EXPECT_EQ(fs::status(Native("target")).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  EXPECT_FALSE(CopyFileW(Path("source").c_str(), Path("target").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  ASSERT_TRUE(CopyFileW(Path("source").c_str(), Path("fresh").c_str(), TRUE));
  EXPECT_EQ(Read("fresh").size(), 200000u);
  // No temporary copy stays behind.
  for (const auto& entry : fs::directory_iterator(Native("")))
    EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos);
}

TEST_F(FileApiTest, CopyRefusesMissingSourcesAndFolders) {
  EXPECT_FALSE(CopyFileW(Path("missing").c_str(), Path("target").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directories(Native("folder/inner"));
  Write("source", "data");
  // A folder can be opened for reading, so it is the check for a regular file that refuses it.
  EXPECT_FALSE(CopyFileW(Path("folder").c_str(), Path("target").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileW(Path("source").c_str(), Path("folder").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(Native("folder/inner")));
  // Here the source is fine but the temporary file beside the target cannot be created, which
  // gives the same code as a missing source.
  EXPECT_FALSE(CopyFileW(Path("source").c_str(), Path("no/such/folder").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(nullptr, Path("target").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileApiTest, DeleteRemovesFilesOnly) {
  Write("file", "x");
  EXPECT_TRUE(DeleteFileW(Path("file").c_str()));
  EXPECT_FALSE(fs::exists(Native("file")));
  EXPECT_FALSE(DeleteFileW(Path("file").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directories(Native("folder/inner"));
  // unlink() refuses a folder with EISDIR, which has no case of its own in ErrorFromErrno() and so
  // becomes ERROR_ACCESS_DENIED.
  EXPECT_FALSE(DeleteFileW(Path("folder").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, MoveReplacesOnlyWhenAsked) {
  Write("a", "first");
  Write("b", "second");
  EXPECT_FALSE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read("b"), "second");
  ASSERT_TRUE(MoveFileExW(Path("a").c_str(), Path("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read("b"), "first");
  EXPECT_FALSE(fs::exists(Native("a")));
  // A folder in a file's place moves aside too.
  fs::create_directories(Native("busy/inner"));
  ASSERT_TRUE(MoveFileExW(Path("busy").c_str(), Path("busy0").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(fs::is_directory(Native("busy0/inner")));
  EXPECT_FALSE(MoveFileExW(Path("missing").c_str(), Path("c").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileExW(Path("b").c_str(), nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileApiTest, DelayedOperationsAreAppendedInTheSystemsForm) {
  Write("busy", "in use");
  ASSERT_TRUE(MoveFileExW(Path("busy").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Neither x nor y exists: a delayed move is only written down and succeeds without its files.
  ASSERT_TRUE(MoveFileExW(Path("x").c_str(), Path("y").c_str(),
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(MoveFileExW(Path("p").c_str(), Path("q").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(Read("busy"), "in use") << "nothing happens before the restart";
  const std::vector<std::u16string> expected = {
      u"\\??\\" + Path("busy"), u"",
      u"\\??\\" + Path("x"),    u"!\\??\\" + Path("y"),
      u"\\??\\" + Path("p"),    u"\\??\\" + Path("q")};
  EXPECT_EQ(Pending(), expected);
}

TEST(PendingFileRenamesTest, BrokenListsAreReadToTheirLastWholeCharacter) {
  auto bytes = [](const std::u16string& text, size_t extra_bytes) {
    std::vector<BYTE> data(text.size() * 2 + extra_bytes, 0);
    std::memcpy(data.data(), text.data(), text.size() * 2);
    return data;
  };
  EXPECT_EQ(SplitMultiString({}), std::vector<std::u16string>{});
  // Three bytes: the one left over after the letter is half a character and is dropped.
  EXPECT_EQ(SplitMultiString(bytes(u"a", 1)), std::vector<std::u16string>{u"a"});
  // The empty string stands in the place of a target, the second of a pair, so it is kept and
  // reading goes on.
  EXPECT_EQ(SplitMultiString(bytes(std::u16string(u"a\0\0b", 4), 0)),
            (std::vector<std::u16string>{u"a", u"", u"b"}));
  // Here the empty string comes where a new pair would start, which ends the list; the c behind it
  // is left out.
  EXPECT_EQ(SplitMultiString(bytes(std::u16string(u"a\0b\0\0c", 6), 0)),
            (std::vector<std::u16string>{u"a", u"b"}));
}

}  // namespace
}  // namespace winstub
