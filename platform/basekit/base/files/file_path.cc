/*
 * Implements path operations purely on text, returning new paths and leaving the original
 * unchanged. Most splitting starts by ignoring trailing separators, so "/a/b/" and "/a/b" give the
 * same folder and base name. The extension functions build on BaseName, while the parent checks
 * build on GetComponents, which makes them compare whole components instead of characters.
 */
#include "base/files/file_path.h"

#include "base/strings/string_util.h"

namespace base {

namespace {

// Index past the last character that is not a trailing separator; a path made only of
// separators keeps its first one.
size_t EndWithoutTrailingSeparators(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && FilePath::IsSeparator(path[end - 1])) --end;
  return end;
}

}  // namespace

FilePath::FilePath(StringPiece path) : path_(path) {
  // A NUL would end the path early for every system call; keep only what the kernel sees.
  size_t nul = path_.find('\0');
  // The five bytes "/a", NUL, "/b" become "/a".
  if (nul != StringType::npos) path_.erase(nul);
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath result;
  result.path_ = path_.substr(0, EndWithoutTrailingSeparators(path_));
  return result;
}

FilePath FilePath::DirName() const {
  std::string path = path_.substr(0, EndWithoutTrailingSeparators(path_));
  size_t last = path.find_last_of('/');
  // A lone name such as "c" lies in the current folder.
  if (last == std::string::npos) return FilePath(kCurrentDirectory);
  if (last == 0) return FilePath("/");
  // "a//b" has the folder "a".
  size_t end = last;
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  // For "a//b" the last separator is at 2 and end steps back to 1, leaving "a". The loop stops at
  // 1, so "//a" still gives "/".
  return FilePath(path.substr(0, end));
}

FilePath FilePath::BaseName() const {
  std::string path = path_.substr(0, EndWithoutTrailingSeparators(path_));
  // Without this case the root would yield an empty name, as nothing follows its separator.
  if (path == "/") return FilePath("/");
  size_t last = path.find_last_of('/');
  return FilePath(last == std::string::npos ? path : path.substr(last + 1));
}

FilePath::StringType FilePath::Extension() const {
  std::string base = BaseName().value();
  if (base == kCurrentDirectory || base == kParentDirectory) return StringType();
  size_t dot = base.rfind(kExtensionSeparator);
  // A dot at index 0 marks a hidden file such as ".hidden", not an extension.
  if (dot == std::string::npos || dot == 0) return StringType();
  return base.substr(dot);
}

FilePath FilePath::RemoveExtension() const {
  StringType extension = Extension();
  if (extension.empty()) return *this;
  // The extension was measured on the base name, so trailing separators must go before its length
  // is cut: "/x/a.flv/" becomes "/x/a".
  std::string path = path_.substr(0, EndWithoutTrailingSeparators(path_));
  return FilePath(path.substr(0, path.size() - extension.size()));
}

FilePath FilePath::AddExtension(StringPiece extension) const {
  // This also means that ReplaceExtension with an empty text or "." just removes the old
  // extension.
  if (extension.empty() || extension == ".") return *this;
  std::string path = StripTrailingSeparators().value();
  if (extension[0] != kExtensionSeparator) path.push_back(kExtensionSeparator);
  path.append(extension);
  return FilePath(path);
}

FilePath FilePath::ReplaceExtension(StringPiece extension) const {
  FilePath without = RemoveExtension();
  return without.AddExtension(extension);
}

FilePath FilePath::Append(StringPiece component) const {
  while (!component.empty() && IsSeparator(component.front())) component.remove_prefix(1);
  if (component.empty()) return *this;
  // Joining "x" to "." gives "x", not "./x".
  if (path_.empty() || path_ == kCurrentDirectory) return FilePath(component);
  std::string joined = StripTrailingSeparators().value();
  // After stripping, only the root still ends in a separator, so "/" plus "x" gives "/x". The text
  // cannot be empty here, which back() requires.
  if (!IsSeparator(joined.back())) joined.push_back('/');
  joined.append(component);
  return FilePath(joined);
}

FilePath FilePath::Append(const FilePath& component) const { return Append(component.value()); }

bool FilePath::IsAbsolute() const { return !path_.empty() && IsSeparator(path_[0]); }

std::vector<FilePath::StringType> FilePath::GetComponents() const {
  std::vector<StringType> components;
  if (IsAbsolute()) components.push_back("/");
  size_t pos = 0;
  while (pos < path_.size()) {
    size_t next = path_.find('/', pos);
    if (next == std::string::npos) next = path_.size();
    // Repeated separators produce empty pieces, which are skipped: "/a//b/" gives "/", "a", "b".
    if (next > pos) components.push_back(path_.substr(pos, next - pos));
    // May pass the end by one after the last piece, which ends the loop.
    pos = next + 1;
  }
  return components;
}

bool FilePath::ReferencesParent() const {
  for (const StringType& component : GetComponents()) {
    if (component == kParentDirectory) return true;
  }
  return false;
}

bool FilePath::IsParent(const FilePath& child) const {
  std::vector<StringType> parent_parts = GetComponents();
  std::vector<StringType> child_parts = child.GetComponents();
  // A path is not its own parent, and an empty path is the parent of nothing.
  if (parent_parts.empty() || parent_parts.size() >= child_parts.size()) return false;
  for (size_t i = 0; i < parent_parts.size(); ++i) {
    if (parent_parts[i] != child_parts[i]) return false;
  }
  return true;
}

std::string FilePath::MaybeAsASCII() const {
  // An empty result can therefore mean either an empty path or one with non-ASCII bytes.
  return IsStringASCII(path_) ? path_ : std::string();
}

}  // namespace base
