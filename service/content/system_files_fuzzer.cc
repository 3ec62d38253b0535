// The machine's files the status reports read (/proc/stat, /etc/resolv.conf) as a hostile
// local program could leave them: the parsers take any bytes, and whatever they keep is fit
// for a status text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/content/system_information.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const base::StringPiece text(reinterpret_cast<const char*>(data), size);

  content::SystemTimes times;
  if (!content::ParseSystemTimes(text, &times) && (times.idle | times.kernel | times.user))
    std::abort();
  const content::SystemTimes none;
  const int64_t usage = content::GetSystemCpuUsage(none, times);
  if (usage < 0 || usage > 99) std::abort();

  for (const std::string& server : content::ParseNameservers(text)) {
    // An address, never a text that could add a key or a line to a report.
    if (server.empty() || server.find_first_of("&= \t\r\n") != std::string::npos) std::abort();
  }
  return 0;
}
