/*
 * Classifies HTTP status codes and copies a response body by its given length, not up to a zero
 * byte.
 */
#include "engine/sessions/common/http_answer.h"

#include <cstddef>

namespace ostrel {

bool IsHttpSuccess(int http_status) { return http_status >= 200 && http_status <= 299; }

std::string HttpBodyText(const char* body, int length) {
  return body != nullptr && length > 0 ? std::string(body, static_cast<size_t>(length))
                                       : std::string();
}

}  // namespace ostrel
