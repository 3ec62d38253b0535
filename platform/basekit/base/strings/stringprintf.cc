#include "base/strings/stringprintf.h"

#include <cstdio>
#include <vector>

namespace base {

void StringAppendV(std::string* dst, const char* format, va_list ap) {
  char stack_buffer[256];
  va_list copy;
  va_copy(copy, ap);
  int needed = vsnprintf(stack_buffer, sizeof(stack_buffer), format, copy);
  va_end(copy);
  if (needed < 0) return;  // An encoding error: nothing sensible to append.
  if (static_cast<size_t>(needed) < sizeof(stack_buffer)) {
    dst->append(stack_buffer, static_cast<size_t>(needed));
    return;
  }
  // Long results are formatted a second time into a buffer of the exact size.
  std::vector<char> heap_buffer(static_cast<size_t>(needed) + 1);
  va_copy(copy, ap);
  vsnprintf(heap_buffer.data(), heap_buffer.size(), format, copy);
  va_end(copy);
  dst->append(heap_buffer.data(), static_cast<size_t>(needed));
}

std::string StringPrintf(const char* format, ...) {
  std::string out;
  va_list ap;
  va_start(ap, format);
  StringAppendV(&out, format, ap);
  va_end(ap);
  return out;
}

void StringAppendF(std::string* dst, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  StringAppendV(dst, format, ap);
  va_end(ap);
}

}  // namespace base
