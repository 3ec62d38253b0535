#include "platform/winstub/object_name.h"

#include <cstdint>
#include <cstdio>

namespace winstub {
namespace {

// Keeps socket file names well inside the 108 bytes of a Unix socket address.
constexpr std::size_t kMaxEncodedLength = 40;

std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool IsKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

std::string EncodeObjectName(std::string_view utf8_name) {
  std::string out;
  for (char c : utf8_name) {
    if (IsKept(c)) {
      out.push_back(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X",
                    static_cast<unsigned>(static_cast<std::uint8_t>(c)));
      out += escaped;
    }
  }
  if (out.size() > kMaxEncodedLength) {
    // '~' never appears in the escaped form, so a hashed name cannot equal a plain one.
    char hashed[24];
    std::snprintf(hashed, sizeof(hashed), "~%016llx",
                  static_cast<unsigned long long>(Fnv1a64(utf8_name)));
    return hashed;
  }
  if (out.empty())
    return "%";  // stands for the empty name, which escapes to nothing
  return out;
}

std::string FoldAsciiCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace winstub
