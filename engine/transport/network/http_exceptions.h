// HTTP failures of the engine's synchronous client. The callers catch them as
// ostrel::BaseException and log their text, so the URL they keep and print has the values of
// its token parameters blanked; the request itself went to the real URL.
#ifndef ENGINE_TRANSPORT_NETWORK_HTTP_EXCEPTIONS_H_
#define ENGINE_TRANSPORT_NETWORK_HTTP_EXCEPTIONS_H_

#include <string>

#include "engine/transport/util/base_exception.h"

namespace ostrel {

// Every attempt failed at transport level; the integer is libcurl's result code.
class HTTPConnectionException : public BaseException {
 public:
  HTTPConnectionException(const std::string& url, int error_code);

  const std::string& url() const { return url_; }
  int error_code() const { return error_code_; }

 private:
  std::string url_;  // tokens blanked
  int error_code_;
};

// The server answered with a status outside 200..204 (0 when no answer came).
class HTTPStatusException : public BaseException {
 public:
  HTTPStatusException(const std::string& url, int http_code);

  const std::string& url() const { return url_; }
  int http_code() const { return http_code_; }

 private:
  std::string url_;  // tokens blanked
  int http_code_;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_NETWORK_HTTP_EXCEPTIONS_H_
