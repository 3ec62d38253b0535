/*
 * Frees a file's name by deleting the file or, failing that, by renaming it, so that a new copy
 * can take the name at once.
 */
#include "service/content/register/register_files.h"

#include <string>

#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"

namespace content {

namespace {

constexpr int kLastAsideNumber = 99;

std::u16string Wide(const base::FilePath& path) { return base::UTF8ToUTF16(path.value()); }

}  // namespace

bool RemoveFile(const base::FilePath& path) {
  if (!base::PathExists(path)) return true;
  if (DeleteFileW(Wide(path).c_str())) return true;
  base::FilePath aside;
  for (int n = 0; n <= kLastAsideNumber; ++n) {
    aside = base::FilePath(path.value() + std::to_string(n));
    // Leaves the loop at the first free name. With 0 to 98 taken, aside ends as number 99 whether
    // or not that exists, which is why the move may replace.
    if (!base::PathExists(aside)) break;
  }
  if (!MoveFileExW(Wide(path).c_str(), Wide(aside).c_str(), MOVEFILE_REPLACE_EXISTING))
    return false;
  // Scheduled under the new name, since the old one may soon belong to a new copy.
  MoveFileExW(Wide(aside).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return true;
}

bool CopyFileReplacing(const base::FilePath& source, const base::FilePath& target) {
  if (!RemoveFile(target)) return false;
  return CopyFileW(Wide(source).c_str(), Wide(target).c_str(), FALSE) != FALSE;
}

}  // namespace content
