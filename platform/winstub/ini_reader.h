#ifndef PLATFORM_WINSTUB_INI_READER_H_
#define PLATFORM_WINSTUB_INI_READER_H_

#include <optional>
#include <string>
#include <string_view>

namespace winstub {

// Reads one value out of the bytes of an initialisation file, the way the private-profile
// calls read it: "[section]" lines open a section, "key = value" lines give values, lines whose
// first non-blank is ';' are comments, lines end at LF, CR or CRLF, and a leading UTF-8 byte
// order mark is skipped. Section and key names compare without regard to ASCII case and are
// trimmed of blanks, as are values; a value enclosed in one pair of matching quotes (" or ')
// loses that pair. The first matching section and, within it, the first matching key win. A
// value ends at its first NUL byte. Keys before any section header belong to the section "".
class IniReader {
 public:
  // The value of `key` in `section`, or nothing when the file has no such key (a line without
  // '=' names no key).
  static std::optional<std::string> FindValue(std::string_view contents,
                                              std::string_view section,
                                              std::string_view key);
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_INI_READER_H_
