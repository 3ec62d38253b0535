/*
 * Builds the upload-address request and blanks secrets in text meant for logs. The endpoint is
 * read from the environment on each call and handed to the URL builder, which appends the
 * parameters in a fixed order and percent-encodes their values. That encoding is also what lets
 * the query blanking split a built URL at '&' and '='. Both blanking functions copy their input
 * piece by piece and leave out only the matching values, so names, order and punctuation stay
 * readable. Nothing here keeps state between calls.
 */
#include "service/media/live/private_road/upload_dispatch_url.h"

#include <cctype>
#include <cstdlib>

#include "base/strings/stringprintf.h"

#ifndef SORVETIL_DEFAULT_UPLOAD_ADDR_URL
#error "SORVETIL_DEFAULT_UPLOAD_ADDR_URL is the build's upload-address URL"
#endif

namespace media {

namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values other than EOF,
// which bytes from 0x80 up would be as a signed char.
bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Starts with '&', so the URL must already hold its '?' and a first parameter. `name` goes in
// unencoded and has to be a plain literal.
void AppendPair(std::string* url, const char* name, const std::string& value) {
  url->push_back('&');
  url->append(name);
  url->push_back('=');
  url->append(PercentEncode(value));
}

}  // namespace

std::string UploadDispatchEndpoint() {
  const char* value = std::getenv(kUploadAddressUrlVariable);
  return JoinUploadPath(value && value[0] ? value : SORVETIL_DEFAULT_UPLOAD_ADDR_URL);
}

std::string JoinUploadPath(const std::string& base) {
  std::string joined = base;
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  return joined + "/Upload";
}

std::string BuildUploadDispatchUrl(const std::string& endpoint, const LiveParams& params,
                                   const std::tm& local_time) {
  // std::tm counts years from 1900 and months from 0: 126 and 0 give "2026-01".
  const std::string timestamp = base::StringPrintf(
      "%04d-%02d-%02dT%02d:%02d:%02dZ", local_time.tm_year + 1900, local_time.tm_mon + 1,
      local_time.tm_mday, local_time.tm_hour, local_time.tm_min, local_time.tm_sec);
  std::string url = endpoint + "?Version=2.0";
  AppendPair(&url, "Timestamp", timestamp);
  AppendPair(&url, "Caller", "Plugin");
  AppendPair(&url, "CallerVersion", "6.0.0.1");
  AppendPair(&url, "AppId", params.app_id);
  AppendPair(&url, "Token", params.token);
  AppendPair(&url, "Action", "Schedule");
  AppendPair(&url, "StreamName", params.stream_name);
  // An empty expectation leaves the whole parameter out, name included.
  if (!params.expected_idc.empty()) AppendPair(&url, "ExpectIdc", params.expected_idc);
  if (!params.expected_ip.empty()) AppendPair(&url, "ExpectIp", params.expected_ip);
  return url;
}

std::string PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that `c >> 4` stays within 0 to 15 as an index: "ü" in UTF-8 is C3 BC and becomes
  // "%C3%BC".
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Names match whole and with their case, and a repeated parameter is blanked each time. A URL
// without '?' comes back unchanged.
std::string BlankQueryValue(const std::string& url, const std::string& name) {
  const size_t query = url.find('?');
  if (query == std::string::npos) return url;
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
  while (pos <= url.size()) {
    size_t end = url.find('&', pos);
    if (end == std::string::npos) end = url.size();
    const std::string pair = url.substr(pos, end - pos);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos && pair.compare(0, equals, name) == 0 &&
        equals == name.size()) {
      out.append(pair, 0, equals + 1);
    } else {
      out.append(pair);
    }
    if (end == url.size()) break;
    out.push_back('&');
    pos = end + 1;
  }
  return out;
}

// Searches the text instead of parsing it, so cut-off answers work too. `pos` is the first byte
// not yet copied or skipped.
std::string BlankJsonStringMember(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\"";
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t found = json.find(key, pos);
    if (found == std::string::npos) break;
    size_t cursor = found + key.size();
    while (cursor < json.size() && std::isspace(static_cast<unsigned char>(json[cursor]))) {
      ++cursor;
    }
    // The quoted name without a colon after it is no member name, for instance a string value with
    // the same text: it is copied and the search goes on behind it.
    if (cursor >= json.size() || json[cursor] != ':') {
      out.append(json, pos, cursor - pos);
      pos = cursor;
      continue;
    }
    ++cursor;
    while (cursor < json.size() && std::isspace(static_cast<unsigned char>(json[cursor]))) {
      ++cursor;
    }
    // A value that is no string, such as 12, stays as it is.
    if (cursor >= json.size() || json[cursor] != '"') {
      out.append(json, pos, cursor - pos);
      pos = cursor;
      continue;
    }
    // Keep everything up to the opening quote, skip the value up to its closing quote (an
    // unterminated value is blanked to the end).
    out.append(json, pos, cursor + 1 - pos);
    size_t value_end = cursor + 1;
    while (value_end < json.size() && json[value_end] != '"') {
      // A backslash takes the next character with it, so an escaped quote does not end the value.
      value_end += json[value_end] == '\\' ? 2 : 1;
    }
    // A backslash as the last byte moves `value_end` to size + 1; without this limit the final
    // append would throw std::out_of_range. Otherwise `pos` rests on the closing quote, which is
    // copied next.
    pos = value_end < json.size() ? value_end : json.size();
  }
  out.append(json, pos, std::string::npos);
  return out;
}

}  // namespace media
