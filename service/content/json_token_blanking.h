// Page texts carry upload and play tokens ("up_token", "token"); before such a text reaches a
// log line or a report, the value of every member whose name ends in "token" (in any case,
// escapes decoded) is replaced by an empty text, whatever kind the value is. Works on any
// text, well-formed JSON or not, and leaves everything else as it stands.
#ifndef SERVICE_CONTENT_JSON_TOKEN_BLANKING_H_
#define SERVICE_CONTENT_JSON_TOKEN_BLANKING_H_

#include <string>

namespace content {

std::string BlankTokenValues(const std::string& text);

}  // namespace content

#endif  // SERVICE_CONTENT_JSON_TOKEN_BLANKING_H_
