/*
 * Delegates the conversion to the path class, adding no checks.
 */
#include "service/content/narrow_path.h"

namespace content {

std::string ToNarrowPath(const base::FilePath& path) { return path.AsUTF8Unsafe(); }

}  // namespace content
