/*
 * Builds the message and the stored URL of both HTTP exceptions, blanking token values before
 * either is made, so the raw URL stays out of the object.
 */
#include "engine/transport/network/http_exceptions.h"

#include "engine/transport/util/url_utils.h"

namespace ostrel {

namespace {

// The URL is printed whole, however long it is.
std::string Describe(const char* integer_label, int value, const std::string& url) {
  return std::string("request url failed, ") + integer_label + ": " + std::to_string(value) +
         ", url: " + url;
}

}  // namespace

// The base class is initialised before url_, so the message cannot use that member and blanks the
// argument itself.
HTTPConnectionException::HTTPConnectionException(const std::string& url, int error_code)
    : BaseException("HTTPConnectionException",
                    Describe("error_code", error_code, BlankTokensInUrl(url))),
      url_(BlankTokensInUrl(url)),
      error_code_(error_code) {}

HTTPStatusException::HTTPStatusException(const std::string& url, int http_code)
    : BaseException("HTTPStatusException",
                    Describe("_http_code", http_code, BlankTokensInUrl(url))),
      url_(BlankTokensInUrl(url)),
      http_code_(http_code) {}

}  // namespace ostrel
