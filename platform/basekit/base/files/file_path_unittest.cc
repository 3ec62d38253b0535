/*
 * Pins down the text rules of FilePath with literal paths; no file or folder has to exist. The
 * cases concentrate on edges: the root, empty paths, repeated or trailing separators, and names
 * that begin with dots.
 */
#include "base/files/file_path.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(FilePathTest, DirNameAndBaseName) {
  const struct {
    const char* path;
    const char* dir;
    const char* base;
  } cases[] = {
      {"/a/b/c", "/a/b", "c"}, {"/a/b/c/", "/a/b", "c"}, {"c", ".", "c"},
      {"/", "/", "/"},         {"/a", "/", "a"},         {"a//b", "a", "b"},
      {"", ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.dir, FilePath(c.path).DirName().value()) << c.path;
    EXPECT_EQ(c.base, FilePath(c.path).BaseName().value()) << c.path;
  }
}

TEST(FilePathTest, AppendNeverLeavesForAnAbsolutePath) {
  FilePath root("/home/u/.config");
  EXPECT_EQ("/home/u/.config/Dravu/Sorvetil",
            root.Append("Dravu").Append("Sorvetil").value());
  // The trailing separator of the left side is not doubled.
  EXPECT_EQ("/home/u/.config/tovani.log", FilePath("/home/u/.config/").Append("tovani.log").value());
  // An absolute component lands below the root path instead of replacing it.
  EXPECT_EQ("/home/u/.config/etc/passwd", root.Append("/etc/passwd").value());
  EXPECT_EQ(root, root.Append(""));
  EXPECT_EQ("x", FilePath().Append("x").value());
  EXPECT_EQ("/x", FilePath("/").Append("x").value());
  EXPECT_TRUE(root.Append("../../etc").ReferencesParent());
  // Starting with two dots is not enough; the whole component must be "..".
  EXPECT_FALSE(root.Append("..a").ReferencesParent());
}

TEST(FilePathTest, Extensions) {
  EXPECT_EQ(".dll", FilePath("/x/quillet.dll").Extension());
  // The dot belongs to the folder, so it is not searched.
  EXPECT_EQ("", FilePath("/x.d/file").Extension());
  EXPECT_EQ("", FilePath("/x/.hidden").Extension());
  EXPECT_EQ("", FilePath("..").Extension());
  EXPECT_EQ("/x/a", FilePath("/x/a.flv").RemoveExtension().value());
  EXPECT_EQ("/x/a.dmp", FilePath("/x/a.tmp").ReplaceExtension("dmp").value());
  EXPECT_EQ("/x/a.dmp", FilePath("/x/a").AddExtension(".dmp").value());
}

TEST(FilePathTest, ParentsAndComponents) {
  EXPECT_TRUE(FilePath("/a/b").IsParent(FilePath("/a/b/c")));
  // A plain prefix test would accept this pair, since "/a/bc" starts with "/a/b".
  EXPECT_FALSE(FilePath("/a/b").IsParent(FilePath("/a/bc")));
  EXPECT_FALSE(FilePath("/a/b").IsParent(FilePath("/a/b")));
  EXPECT_EQ((std::vector<std::string>{"/", "a", "b"}), FilePath("/a//b/").GetComponents());
  EXPECT_TRUE(FilePath("/a").IsAbsolute());
  EXPECT_FALSE(FilePath("a").IsAbsolute());
  // The explicit length carries the NUL into the string; a bare literal would stop at "/a" and
  // prove nothing.
  EXPECT_EQ("/a", FilePath(std::string("/a\0/b", 5)).value());
  // The two escaped bytes are one UTF-8 letter outside ASCII.
  EXPECT_EQ("", FilePath("/\xC3\xA9").MaybeAsASCII());
}

}  // namespace
}  // namespace base
