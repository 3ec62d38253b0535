// The parameter splitting of the shell stand-in on any text: it must not read outside the
// text, and no argument may hold more characters than the text has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/winstub/windows_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  size_t total = 0;
  for (const std::u16string& argument : winstub::SplitCommandLineArguments(text))
    total += argument.size();
  if (total > text.size()) std::abort();
  return 0;
}
