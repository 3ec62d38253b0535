// A path in the file system, as text. Separators are POSIX ('/'); a path is never checked
// against the disk here. Callers join components one at a time ("Dravu" then "Sorvetil"),
// never with a separator inside a component.
#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <string>
#include <vector>

#include "base/strings/string_piece.h"

#define FILE_PATH_LITERAL(x) x

namespace base {

class FilePath {
 public:
  using StringType = std::string;
  using CharType = char;

  static constexpr CharType kSeparators[] = "/";
  static constexpr CharType kCurrentDirectory[] = ".";
  static constexpr CharType kParentDirectory[] = "..";
  static constexpr CharType kExtensionSeparator = '.';

  FilePath() = default;
  explicit FilePath(StringPiece path);

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  void clear() { path_.clear(); }

  static bool IsSeparator(CharType c) { return c == '/'; }

  // "/a/b/c" -> "/a/b"; "c" -> "."; "/" -> "/". Trailing separators are ignored.
  FilePath DirName() const;
  // "/a/b/c" -> "c"; "/" -> "/".
  FilePath BaseName() const;
  // ".txt" for "a/b.txt", "" when the base name has no extension; "." and ".." have none.
  StringType Extension() const;
  FilePath RemoveExtension() const;
  // Replaces (or adds) the extension; `extension` with or without its leading dot.
  FilePath ReplaceExtension(StringPiece extension) const;
  FilePath AddExtension(StringPiece extension) const;

  // Joins a relative component. Leading separators of the component are dropped, so a
  // component from outside can never make the result leave this path for an absolute one;
  // an empty component leaves the path as it is.
  FilePath Append(StringPiece component) const;
  FilePath Append(const FilePath& component) const;
  FilePath AppendASCII(StringPiece component) const { return Append(component); }

  bool IsAbsolute() const;
  // True when a component is "..", so the path may climb out of where it is joined.
  bool ReferencesParent() const;
  // True when `child` lies below this path (component-wise, not just a text prefix).
  bool IsParent(const FilePath& child) const;
  std::vector<StringType> GetComponents() const;
  FilePath StripTrailingSeparators() const;

  // Texts are UTF-8 on this platform.
  std::string AsUTF8Unsafe() const { return path_; }
  static FilePath FromUTF8Unsafe(StringPiece utf8) { return FilePath(utf8); }
  std::string MaybeAsASCII() const;

  bool operator==(const FilePath& other) const { return path_ == other.path_; }
  bool operator!=(const FilePath& other) const { return path_ != other.path_; }
  bool operator<(const FilePath& other) const { return path_ < other.path_; }

 private:
  StringType path_;
};

}  // namespace base

#endif  // BASE_FILES_FILE_PATH_H_
