/*
 * Reads a /proc file into one large mapping, using only direct system calls and a path built on
 * the stack. If opening or mapping fails, `*text` is left untouched.
 */
#include "platform/crash/proc_text.h"

#include "platform/crash/signal_safe_text.h"
#include "platform/crash/system_calls.h"

namespace crash {

bool ReadProcText(pid_t pid, const char* name, ProcText* text) {
  char path_buffer[64];
  SignalSafeText path(path_buffer, sizeof(path_buffer));
  path.Append("/proc/").AppendDecimal(pid).Append("/").Append(name);
  const int fd = sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // Reserved, not committed: only the pages the text fills cost memory.
  void* memory = sys::Map(kMaxProcTextSize);
  if (memory == MAP_FAILED) {
    sys::Close(fd);
    return false;
  }
  char* buffer = static_cast<char*>(memory);
  std::size_t size = 0;
  bool ok = true;
  // Read until 0, as /proc may hand out a file in pieces. An error later on returns false but
  // keeps the earlier bytes, which ParseMaps uses.
  while (size < kMaxProcTextSize) {
    const ssize_t n = sys::Read(fd, buffer + size, kMaxProcTextSize - size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    size += static_cast<std::size_t>(n);
  }
  sys::Close(fd);
  text->data = buffer;
  text->size = size;
  return ok;
}

}  // namespace crash
