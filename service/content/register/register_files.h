// Replacing and removing installed files, also while a browser still has one loaded.
#ifndef SERVICE_CONTENT_REGISTER_REGISTER_FILES_H_
#define SERVICE_CONTENT_REGISTER_REGISTER_FILES_H_

#include "base/files/file_path.h"

namespace content {

// A missing file counts as removed. A file that cannot be deleted is moved aside to its
// name with the first free number 0 to 98 appended (99 when all are taken, replacing that
// one) and left for deletion at the next restart. False only when it stays in place.
bool RemoveFile(const base::FilePath& path);

// Removes the target as above, then copies the source over it.
bool CopyFileReplacing(const base::FilePath& source, const base::FilePath& target);

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_REGISTER_FILES_H_
