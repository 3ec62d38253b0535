// The narrow form of a path, as the C runtime's file functions take it. Narrow texts of this
// platform are UTF-8, so this is the path's own text; no locale is switched for it (the C
// locale is process-wide, and switching it would race with every other thread).
#ifndef SERVICE_CONTENT_NARROW_PATH_H_
#define SERVICE_CONTENT_NARROW_PATH_H_

#include <string>

#include "base/files/file_path.h"

namespace content {

std::string ToNarrowPath(const base::FilePath& path);

}  // namespace content

#endif  // SERVICE_CONTENT_NARROW_PATH_H_
