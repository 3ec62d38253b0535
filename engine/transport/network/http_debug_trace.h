// libcurl's debug function for the synchronous client's debug mode: each piece of the exchange
// becomes one debug-level log line tagged http_client.
#ifndef ENGINE_TRANSPORT_NETWORK_HTTP_DEBUG_TRACE_H_
#define ENGINE_TRANSPORT_NETWORK_HTTP_DEBUG_TRACE_H_

#include <curl/curl.h>

#include <cstddef>

namespace ostrel {

// Logs exactly `size` bytes of `data` behind a prefix for its kind ("[TEXT]", "[HEADER_IN]",
// "[HEADER_OUT]", "[DATA_IN]", "[DATA_OUT]"); TLS data is not logged. Texts and headers quote
// request URLs, so their token values are blanked first. Always returns 0.
int HttpDebugTrace(CURL* handle, curl_infotype type, char* data, size_t size, void* user);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_NETWORK_HTTP_DEBUG_TRACE_H_
