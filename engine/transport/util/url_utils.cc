#include "engine/transport/util/url_utils.h"

#include <cstring>

namespace ostrel {

namespace {

constexpr char kHttpScheme[] = "http://";
constexpr char kHttpsScheme[] = "https://";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsUnreserved(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
      (byte >= '0' && byte <= '9')) {
    return true;
  }
  return byte != '\0' && std::strchr("-_.~!'()*", byte) != nullptr;
}

}  // namespace

std::string NormalizeUrl(const std::string& url) {
  std::string result = url;
  if (!StartsWith(url, kHttpScheme) && !StartsWith(url, kHttpsScheme)) {
    result.insert(0, kHttpScheme);
  }
  // The slash is judged on the text as given, so an empty text becomes the scheme plus "/".
  if (url.empty() || url.back() != '/') result.push_back('/');
  return result;
}

std::string UrlEncode(const std::string& text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      result.push_back(c);
    } else {
      result.push_back('%');
      result.push_back(kHexDigits[byte >> 4]);
      result.push_back(kHexDigits[byte & 0x0F]);
    }
  }
  return result;
}

}  // namespace ostrel
