/*
 * Folds address-ordered mappings into modules in one forward pass: a line that qualifies as a
 * header opens a module, and the run of same-file lines after it moves the module's end.
 */
#include "platform/crash/mapped_modules.h"

namespace crash {
namespace {

bool SameFile(const MapsLine& a, const MapsLine& b) {
  if (a.inode != b.inode || a.device_major != b.device_major ||
      a.device_minor != b.device_minor || a.path_length != b.path_length) {
    return false;
  }
  for (std::size_t i = 0; i < a.path_length; ++i) {
    if (a.path[i] != b.path[i])
      return false;
  }
  return true;
}

bool StartsModule(const MapsLine& line) {
  return line.offset == 0 && line.inode != 0 && line.path_length > 0 && line.path[0] == '/';
}

}  // namespace

std::size_t CollectModules(const MapsLine* lines, std::size_t count, MappedModule* modules,
                           std::size_t capacity) {
  std::size_t filled = 0;
  std::size_t i = 0;
  while (i < count && filled < capacity) {
    if (!StartsModule(lines[i])) {
      ++i;
      continue;
    }
    const MapsLine& first = lines[i];
    std::uint64_t end = first.end;
    std::size_t next = i + 1;
    // A second mapping from offset 0 is the file loaded once more: a module of its own.
    while (next < count && SameFile(first, lines[next]) && lines[next].start >= end &&
           lines[next].offset != 0) {
      // Gaps are allowed: 0x1000-0x2000 at offset 0 followed by 0x5000-0x6000 at offset 0x1000
      // gives one module, 0x1000-0x6000.
      end = lines[next].end;
      ++next;
    }
    modules[filled++] = MappedModule{first.start, end, first.path, first.path_length};
    // The line that ended the run is not consumed; it may be a header itself.
    i = next;
  }
  return filled;
}

}  // namespace crash
