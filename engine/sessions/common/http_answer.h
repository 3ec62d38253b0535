// How the sessions read the answers of their HTTP requests.
#ifndef ENGINE_SESSIONS_COMMON_HTTP_ANSWER_H_
#define ENGINE_SESSIONS_COMMON_HTTP_ANSWER_H_

#include <string>

namespace ostrel {

// Any 2xx status.
bool IsHttpSuccess(int http_status);
// The `length` bytes of `body` (zero bytes included); empty for a null body or a length below 1.
std::string HttpBodyText(const char* body, int length);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_HTTP_ANSWER_H_
