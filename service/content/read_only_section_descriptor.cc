#include "service/content/read_only_section_descriptor.h"

#include <fcntl.h>

#include <string>

namespace content {

int OpenReadOnlySectionDescriptor(int section_fd) {
  if (section_fd < 0) return -1;
  // A duplicate would share the writable open file; a reopen makes a read-only one.
  const std::string path = "/proc/self/fd/" + std::to_string(section_fd);
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace content
