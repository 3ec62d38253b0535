// Feeds arbitrary bytes to the initialisation-file reader, asking for keys that the input
// itself names as well as the service's own.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/winstub/ini_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  (void)winstub::IniReader::FindValue(contents, "App", "alias");
  (void)winstub::IniReader::FindValue(contents, "", "enable_record");
  // A section and a key taken from the first two lines of the input.
  const std::size_t first = contents.find('\n');
  const std::string_view section = contents.substr(0, first);
  const std::string_view rest =
      first == std::string_view::npos ? std::string_view() : contents.substr(first + 1);
  (void)winstub::IniReader::FindValue(contents, section, rest.substr(0, rest.find('\n')));
  return 0;
}
