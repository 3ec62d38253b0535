/*
 * Owns one temporary folder through path_, where an empty path means none; the destructor deletes
 * the folder unless Take has handed the path to the caller.
 */
#include "base/files/scoped_temp_dir.h"

#include <utility>

#include "base/files/file_util.h"

namespace base {

ScopedTempDir::ScopedTempDir() = default;

ScopedTempDir::~ScopedTempDir() { Delete(); }

bool ScopedTempDir::CreateUniqueTempDir() {
  if (IsValid()) return false;
  return CreateNewTempDirectory("sorvetil_", &path_);
}

bool ScopedTempDir::Delete() {
  if (!IsValid()) return false;
  bool ok = DeleteFile(path_, true);
  // Kept after a failed deletion, so Delete can be tried again.
  if (ok) path_.clear();
  return ok;
}

FilePath ScopedTempDir::Take() { return std::exchange(path_, FilePath()); }

}  // namespace base
