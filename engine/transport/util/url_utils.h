// URL helpers for the requests the engine builds from configured hosts and outside values.
#ifndef ENGINE_TRANSPORT_UTIL_URL_UTILS_H_
#define ENGINE_TRANSPORT_UTIL_URL_UTILS_H_

#include <string>

namespace ostrel {

// Gives a bare host (or host:port, or host/path) the "http://" scheme and makes the URL end with
// "/", so that paths can be appended to it. A URL that already says "http://" or "https://"
// keeps its scheme.
std::string NormalizeUrl(const std::string& url);

// Percent-encodes every byte except letters, digits and - _ . ~ ! ' ( ) *, as "%XX" with
// upper-case hexadecimal digits, so that an outside value cannot change the query it lands in.
std::string UrlEncode(const std::string& text);

// The text with the value of every query parameter whose name ends in "token" (in any case:
// token, Token, up_token, play_token, UploadToken) made empty, for URLs that go into log lines,
// reports and exception texts. A query begins after '?' and ends at '#' or white space, so a
// request line or a log text that quotes a URL is blanked the same way.
std::string BlankTokensInUrl(const std::string& text);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_URL_UTILS_H_
