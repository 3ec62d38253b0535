#include "engine/sessions/upload/rtp_upload_schedule_answer.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "engine/transport/log/report.h"
#include "json/reader.h"

namespace ostrel {

namespace {

constexpr uint32_t kMaxPort = 65535;

bool EndsWithTokenIgnoringCase(const std::string& text, size_t begin, size_t end) {
  static constexpr char kSuffix[] = "token";
  constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
  if (end - begin < kSuffixLength) return false;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    unsigned char c = static_cast<unsigned char>(text[end - kSuffixLength + i]);
    if (std::tolower(c) != kSuffix[i]) return false;
  }
  return true;
}

// The index just past the string literal whose opening quote is at `quote` (the text's end
// when it is not closed).
size_t EndOfStringLiteral(const std::string& text, size_t quote) {
  size_t i = quote + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text[i] == '"') return i + 1;
    ++i;
  }
  return text.size();
}

size_t SkipBlanks(const std::string& text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                             text[i] == '\n')) {
    ++i;
  }
  return i;
}

// The index just past a value that is not a string: up to the next separator.
size_t EndOfScalar(const std::string& text, size_t i) {
  static const std::string kSeparators = ",}] \t\r\n";
  while (i < text.size() && kSeparators.find(text[i]) == std::string::npos) {
    ++i;
  }
  return i;
}

std::string BlankTokenMembers(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      result.push_back(text[i++]);
      continue;
    }
    size_t name_end = EndOfStringLiteral(text, i);
    result.append(text, i, name_end - i);
    bool is_token_name =
        name_end - i >= 2 && text[name_end - 1] == '"' &&
        EndsWithTokenIgnoringCase(text, i + 1, name_end - 1);
    i = name_end;
    if (!is_token_name) continue;
    size_t colon = SkipBlanks(text, i);
    if (colon >= text.size() || text[colon] != ':') continue;
    size_t value = SkipBlanks(text, colon + 1);
    result.append(text, i, value - i);
    // Whatever kind the value is, an empty text stands in its place.
    size_t value_end = value < text.size() && text[value] == '"' ? EndOfStringLiteral(text, value)
                                                                   : EndOfScalar(text, value);
    result += "\"\"";
    i = value_end;
  }
  return result;
}

}  // namespace

std::optional<Json::Value> ParseAnswerObject(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return std::nullopt;
  if (!root.isObject()) return std::nullopt;
  return root;
}

const Json::Value* FindAnswerMember(const Json::Value& object, const char* key) {
  return object.find(key, key + std::char_traits<char>::length(key));
}

std::string ReadAnswerText(const Json::Value& object, const char* key) {
  if (!object.isObject()) return std::string();
  const Json::Value* member = FindAnswerMember(object, key);
  return member != nullptr && member->isString() ? member->asString() : std::string();
}

uint32_t ReadAnswerNumber(const Json::Value& object, const char* key) {
  if (!object.isObject()) return 0;
  const Json::Value* member = FindAnswerMember(object, key);
  if (member == nullptr) return 0;
  if (!member->isNumeric() && !member->isBool()) return 0;
  return member->asUInt();
}

uint16_t ReadAnswerPort(const Json::Value& object, const char* key) {
  const uint32_t port = ReadAnswerNumber(object, key);
  if (port > kMaxPort) Json::throwLogicError(std::string(key) + " is not a port");
  return static_cast<uint16_t>(port);
}

std::string ReadAnswerStreamId(const Json::Value& object, const char* key) {
  if (!object.isObject()) return std::string();
  const Json::Value* member = FindAnswerMember(object, key);
  if (member == nullptr) return std::string();
  if (member->isString()) return member->asString();
  if (member->isNumeric() || member->isBool()) return std::to_string(member->asUInt());
  return std::string();
}

std::optional<HttpUrlTarget> ReadHttpUrlTarget(const std::string& url) {
  if (url.empty() || !IsHttpOrHttpsUrl(url)) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (parsed == nullptr) return std::nullopt;
  // The flags CURLOPT_URL reads a URL with: a URL without a scheme has one guessed.
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto part = [&parsed](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
    char* text = nullptr;
    const CURLUcode code = curl_url_get(parsed.get(), which, &text, flags);
    std::optional<std::string> copy;
    if (code == CURLUE_OK && text != nullptr) copy = std::string(text);
    curl_free(text);
    return copy;
  };
  std::optional<std::string> scheme = part(CURLUPART_SCHEME, 0);
  // The client looks a host of other characters up in its IDNA form; where that form cannot be
  // had (a locale that is not UTF-8, a name IDNA refuses), neither the client nor the resolver
  // can find the host.
  std::optional<std::string> host = part(CURLUPART_HOST, CURLU_PUNYCODE);
  if (!scheme.has_value() || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  if (!host.has_value() || host->empty()) return std::nullopt;
  std::optional<std::string> port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!port.has_value()) return std::nullopt;
  HttpUrlTarget target;
  target.host = *host;
  // The resolver takes an IPv6 literal without the brackets that set it apart in a URL.
  if (target.host.size() >= 2 && target.host.front() == '[' && target.host.back() == ']')
    target.host = target.host.substr(1, target.host.size() - 2);
  // The parser has checked it: decimal digits, at most 65535.
  target.port = static_cast<uint16_t>(std::strtoul(port->c_str(), nullptr, 10));
  target.url = url;
  if (part(CURLUPART_HOST, 0) != host) {
    std::optional<std::string> ascii_url = part(CURLUPART_URL, CURLU_PUNYCODE);
    if (!ascii_url.has_value()) return std::nullopt;
    target.url = *ascii_url;
  }
  return target;
}

uint16_t SdpPortOfUrl(const std::string& url) {
  constexpr uint16_t kPortOfNone = 80;
  std::optional<HttpUrlTarget> target = ReadHttpUrlTarget(url);
  return target.has_value() ? target->port : kPortOfNone;
}

std::string HostOfScheduleUrl(const std::string& url) {
  std::optional<HttpUrlTarget> target = ReadHttpUrlTarget(url);
  return target.has_value() ? target->host : std::string();
}

bool IsHttpOrHttpsUrl(const std::string& url) {
  size_t i = 0;
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return true;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i >= url.size() || url[i] != ':') return true;  // no scheme of its own
  if (url.compare(i, 3, "://") != 0) {
    // "host:8080/x" is a host and its port; any other "name:" names a scheme.
    size_t digits_end = i + 1;
    while (digits_end < url.size() && std::isdigit(static_cast<unsigned char>(url[digits_end])))
      ++digits_end;
    if (digits_end > i + 1 && (digits_end == url.size() || url[digits_end] == '/' ||
                               url[digits_end] == '?' || url[digits_end] == '#')) {
      return true;
    }
  }
  std::string scheme = url.substr(0, i);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

std::string BlankAnswerTokens(const std::string& text) {
  return BlankUrlTokens(BlankTokenMembers(text));
}

}  // namespace ostrel
