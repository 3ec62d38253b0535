// Feeds arbitrary text to the maps reader as the dump writer does: split into lines, each
// parsed, the parsed ones grouped into modules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/crash/mapped_modules.h"
#include "platform/crash/maps_line.h"

// The traps turn a broken guarantee into a crash the fuzzer reports, while text that fails to
// parse is simply skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* end = text + size;
  std::vector<crash::MapsLine> lines;
  while (text < end) {
    const void* newline = std::memchr(text, '\n', static_cast<std::size_t>(end - text));
    const char* line_end = newline ? static_cast<const char*>(newline) : end;
    crash::MapsLine line;
    if (crash::ParseMapsLine(text, static_cast<std::size_t>(line_end - text), &line)) {
      // An accepted line must not end before it starts, and its path must stay within the line it
      // came from.
      if (line.end < line.start || line.path + line.path_length > line_end)
        __builtin_trap();
      lines.push_back(line);
    }
    text = line_end + 1;
  }
  // Each module uses up at least one line, so this capacity never cuts the result short; the extra
  // slot keeps the array non-empty when nothing parsed.
  std::vector<crash::MappedModule> modules(lines.size() + 1);
  const std::size_t count =
      crash::CollectModules(lines.data(), lines.size(), modules.data(), modules.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (modules[i].end < modules[i].start || modules[i].path_length == 0)
      __builtin_trap();
  }
  return 0;
}
