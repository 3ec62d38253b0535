// Readers of the live API's publish answers and of the URLs they carry, and the blanking of
// upload tokens in answer texts that go into log lines, reports and error texts.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_ANSWER_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_ANSWER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"

namespace ostrel {

// The answer's root when `text` is JSON whose root is an object.
std::optional<Json::Value> ParseAnswerObject(const std::string& text);

// The member `key` of `object` (an object), or null when it has none.
const Json::Value* FindAnswerMember(const Json::Value& object, const char* key);
// A member read as text: its string, or empty when it is missing or of another kind.
std::string ReadAnswerText(const Json::Value& object, const char* key);
// A member read as an unsigned 32-bit number: an integer, a real (cut) or a boolean; 0 when it
// is missing or not a number. Throws Json::Exception for a number outside the range (a
// negative one among them), which the callers count as a reading error.
uint32_t ReadAnswerNumber(const Json::Value& object, const char* key);
// A port member: read as ReadAnswerNumber does, and refused (Json::Exception) when it lies
// outside 0..65535: cut to its low 16 bits it would name another port.
uint16_t ReadAnswerPort(const Json::Value& object, const char* key);
// A stream id member: its text unchanged, or a number in decimal; empty when missing. Throws as
// ReadAnswerNumber does.
std::string ReadAnswerStreamId(const Json::Value& object, const char* key);

// Where an HTTP client goes for a URL: the host (an IPv6 literal without its brackets), the
// port (the one the URL names, else its scheme's: 80 for http, 443 for https) and the URL to
// fetch, which names that very host.
struct HttpUrlTarget {
  std::string host;
  uint16_t port = 0;
  std::string url;
};
// Reads `url` with libcurl's own URL parser, the one the engine's requests go through, so that
// the media of a session goes to the host its SDP goes to: the host after any userinfo
// ("http://user:password@host:port/"), with percent escapes decoded, and a host of other than
// ASCII characters ("127．0．0．1", "ⓛocalhost") in the ASCII form the client would look up
// (IDNA, as CURLU_PUNYCODE gives it: "127.0.0.1", "localhost"); the URL to fetch then names that
// form, so that no later conversion can lead the SDP elsewhere. None for a URL that
// IsHttpOrHttpsUrl refuses, that the client could not fetch (no host, a port past 65535, a
// blank in it, a host that has no ASCII form here) or whose scheme, guessed as the client
// guesses it, is not http or https.
std::optional<HttpUrlTarget> ReadHttpUrlTarget(const std::string& url);

// The port a URL reaches (ReadHttpUrlTarget), 80 when it cannot be read.
uint16_t SdpPortOfUrl(const std::string& url);
// The host of a URL (ReadHttpUrlTarget), empty when it cannot be read.
std::string HostOfScheduleUrl(const std::string& url);

// Whether a URL taken from an answer may be fetched: a URL that names a scheme ("name://", or
// "name:" followed by anything but a port number, as in "file:/etc/passwd") must name http or
// https (in any case), so an answer cannot make the engine read local files or speak other
// protocols. A URL without a scheme ("host:8080/x" among them) passes: libcurl takes it as http,
// and the request's own protocol list (http and https only) still holds for it and for
// redirects.
bool IsHttpOrHttpsUrl(const std::string& url);

// `text` with the value of every member whose name ends in "token" (any case: token,
// UploadToken) made empty, and with the value of every "...token" query parameter of the URLs it
// quotes made empty. Works on any text, JSON or not, so a raw answer can be quoted safely.
std::string BlankAnswerTokens(const std::string& text);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_ANSWER_H_
