/*
 * Splits an absolute URL into its parts and rebuilds a normalised text from them. Parse works from
 * left to right through scheme, user info, host and port, then cuts ref and query off the rest,
 * and gives up at the first part that breaks a rule. The accessors for port and request path rely
 * on the checks made there.
 */
#include "url/gurl.h"

#include <cctype>

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte above 0x7F can be.
std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Digits, '+', '-' and '.' count only after the first character, so "1http" is no scheme.
bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// A colon is not accepted, so an IPv6 address without brackets fails: "::1" is split at its last
// colon and leaves the host ":".
bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == '%' || c == '~';
}

}  // namespace

GURL::GURL(const std::string& url_string) {
  // Parse fills the members as it goes, so a late failure leaves some set; the assignment empties
  // them all again.
  if (!Parse(url_string)) *this = GURL();
}

bool GURL::Parse(const std::string& text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(text[i], i == 0)) return false;
  scheme_ = ToLower(text.substr(0, colon));
  // Once this passes, the text reaches at least to colon + 3, so the searches and substr calls
  // below start within it.
  if (text.compare(colon + 1, 2, "//") != 0) return false;

  size_t authority_start = colon + 3;
  size_t authority_end = text.find_first_of("/?#", authority_start);
  if (authority_end == std::string::npos) authority_end = text.size();
  std::string authority = text.substr(authority_start, authority_end - authority_start);

  // The last '@' ends the user info and the first ':' inside it ends the user name: "u:p@q@h"
  // gives "u", "p@q" and host "h".
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string user_info = authority.substr(0, at);
    size_t user_colon = user_info.find(':');
    username_ = user_info.substr(0, user_colon);
    if (user_colon != std::string::npos) password_ = user_info.substr(user_colon + 1);
    authority = authority.substr(at + 1);
  }

  std::string host_port = authority;
  size_t port_colon;
  // Colons inside the brackets belong to the address. For "[::1]:8080" the bracket closes at 4 and
  // the port colon is at 5.
  if (!host_port.empty() && host_port[0] == '[') {
    size_t close = host_port.find(']');
    if (close == std::string::npos) return false;
    host_ = ToLower(host_port.substr(0, close + 1));
    for (size_t i = 1; i < close; ++i) {
      char c = host_port[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    port_colon = close + 1 < host_port.size() ? close + 1 : std::string::npos;
    if (port_colon != std::string::npos && host_port[port_colon] != ':') return false;
  } else {
    port_colon = host_port.rfind(':');
    host_ = ToLower(host_port.substr(0, port_colon));
    for (char c : host_)
      if (!IsHostChar(c)) return false;
  }
  // Only file URLs may name no host ("file:///etc/hosts").
  if (host_.empty() && scheme_ != "file") return false;
  if (port_colon != std::string::npos) {
    port_ = host_port.substr(port_colon + 1);
    // At most five digits keeps std::stoi within range; 99999 gets this far and fails the limit
    // below.
    if (port_.empty() || port_.size() > 5) return false;
    for (char c : port_)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    if (std::stoi(port_) > 65535) return false;
  }

  std::string rest = text.substr(authority_end);
  // The ref is cut first, because a '?' after '#' belongs to it: "/a#b?c" has the ref "b?c" and no
  // query.
  size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    has_ref_ = true;
    ref_ = rest.substr(hash + 1);
    rest.resize(hash);
  }
  size_t question = rest.find('?');
  if (question != std::string::npos) {
    // Kept apart from query_ so that "/a?" keeps its question mark in the rebuilt text.
    has_query_ = true;
    query_ = rest.substr(question + 1);
    rest.resize(question);
  }
  path_ = rest.empty() ? "/" : rest;

  text_ = scheme_ + "://";
  if (!username_.empty() || !password_.empty()) {
    text_ += username_;
    if (!password_.empty()) text_ += ":" + password_;
    text_ += "@";
  }
  text_ += host_;
  if (!port_.empty()) text_ += ":" + port_;
  text_ += PathForRequest();
  if (has_ref_) text_ += "#" + ref_;
  is_valid_ = true;
  return true;
}

int GURL::IntPort() const { return port_.empty() ? -1 : std::stoi(port_); }

int GURL::EffectiveIntPort() const {
  if (!port_.empty()) return IntPort();
  if (scheme_ == "http") return 80;
  if (scheme_ == "https") return 443;
  if (scheme_ == "ftp") return 21;
  return -1;
}

std::string GURL::PathForRequest() const {
  return has_query_ ? path_ + "?" + query_ : path_;
}
