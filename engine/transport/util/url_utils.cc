/*
 * Builds and cleans URL text by plain byte scanning, without parsing or validating a URL.
 * NormalizeUrl and UrlEncode prepare requests, while BlankTokensInUrl copies any text and leaves
 * out the values of token parameters. The functions share no state and return new strings.
 */
#include "engine/transport/util/url_utils.h"

#include <cstring>

namespace ostrel {

namespace {

constexpr char kHttpScheme[] = "http://";
constexpr char kHttpsScheme[] = "https://";

// A text shorter than the prefix is compared as a whole and comes out unequal, so no length check
// is needed.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsUnreserved(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
      (byte >= '0' && byte <= '9')) {
    return true;
  }
  // strchr also finds the terminator of its list, so a zero byte must be ruled out first or it
  // would count as unreserved.
  return byte != '\0' && std::strchr("-_.~!'()*", byte) != nullptr;
}

bool EndsQuery(char c) {
  return c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsTokenName(const std::string& text, size_t begin, size_t end) {
  static constexpr char kSuffix[] = "token";
  constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
  // Without this check a shorter name would make the start of the suffix, end - 5, reach back
  // before the name or wrap below zero.
  if (end - begin < kSuffixLength) return false;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    char c = text[end - kSuffixLength + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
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
    // A plain char may be signed, and a negative value would give a negative index into the
    // digits. As unsigned, 0xC3 splits into 12 and 3 and becomes "%C3".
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

std::string BlankTokensInUrl(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    result.push_back(c);
    ++i;
    if (c != '?') continue;
    // One query: name=value pairs separated by '&'.
    while (i < text.size() && !EndsQuery(text[i])) {
      // Each round takes one pair and stops at '&', at a query end or at the end of the text. The
      // '&' is consumed below, so the loop always advances; a query end is left for the outer loop
      // to copy, and a later '?' starts a new query.
      size_t name_begin = i;
      while (i < text.size() && text[i] != '=' && text[i] != '&' && !EndsQuery(text[i])) ++i;
      size_t name_end = i;
      result.append(text, name_begin, name_end - name_begin);
      if (i < text.size() && text[i] == '=') {
        result.push_back('=');
        ++i;
        size_t value_begin = i;
        while (i < text.size() && text[i] != '&' && !EndsQuery(text[i])) ++i;
        // The name and "=" are already copied, so only the value is left out. A second "=" belongs
        // to the value: "token=x=y" becomes "token=".
        if (!IsTokenName(text, name_begin, name_end)) {
          result.append(text, value_begin, i - value_begin);
        }
      }
      if (i < text.size() && text[i] == '&') {
        result.push_back('&');
        ++i;
      }
    }
  }
  return result;
}

}  // namespace ostrel
