// The loaded modules of a process as its mappings show them: a module begins where an
// absolute file path is mapped from offset 0 (where its ELF header lies) and takes in the
// mappings of the same file (device, inode and path) that follow it directly.
#ifndef PLATFORM_CRASH_MAPPED_MODULES_H_
#define PLATFORM_CRASH_MAPPED_MODULES_H_

#include <cstddef>
#include <cstdint>

#include "platform/crash/maps_line.h"

namespace crash {

struct MappedModule {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  const char* path = nullptr;  // points into the maps text
  std::size_t path_length = 0;
};

// `lines` in the kernel's (address) order; fills at most `capacity` modules and returns how
// many it filled.
std::size_t CollectModules(const MapsLine* lines, std::size_t count, MappedModule* modules,
                           std::size_t capacity);

}  // namespace crash

#endif  // PLATFORM_CRASH_MAPPED_MODULES_H_
