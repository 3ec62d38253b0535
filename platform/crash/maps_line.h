// One line of /proc/<pid>/maps, read without allocation:
//   "start-end perms offset major:minor inode   [path]"
// with hex addresses, offset and device numbers, a decimal inode and a path that runs to the
// end of the line (it may hold spaces, or end in " (deleted)"); anonymous mappings have none.
#ifndef PLATFORM_CRASH_MAPS_LINE_H_
#define PLATFORM_CRASH_MAPS_LINE_H_

#include <cstddef>
#include <cstdint>

namespace crash {

struct MapsLine {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // one past the last byte
  std::uint64_t offset = 0;
  std::uint64_t inode = 0;
  std::uint32_t device_major = 0;
  std::uint32_t device_minor = 0;
  bool readable = false;
  bool writable = false;
  bool executable = false;
  bool shared = false;
  // Points into the parsed text; empty (length 0) for anonymous memory.
  const char* path = nullptr;
  std::size_t path_length = 0;
};

// Parses one line (without its newline). False, with `line` undefined, for anything that is
// not in the kernel's form: a missing field, a number out of range, an end before the start.
bool ParseMapsLine(const char* text, std::size_t length, MapsLine* line);

}  // namespace crash

#endif  // PLATFORM_CRASH_MAPS_LINE_H_
