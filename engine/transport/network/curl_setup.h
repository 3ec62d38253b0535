// What every libcurl handle of the engine shares: the process-wide global state and the
// options each easy handle starts with.
#ifndef ENGINE_TRANSPORT_NETWORK_CURL_SETUP_H_
#define ENGINE_TRANSPORT_NETWORK_CURL_SETUP_H_

#include <curl/curl.h>

#include <cstddef>

namespace ostrel {

// The user agent of requests whose caller sets none of its own.
inline constexpr char kDefaultUserAgent[] = "CURL HTTP Client 1.0";
// Connect and total time-out of a handle whose caller gives no other limit.
inline constexpr long kDefaultTimeoutSeconds = 6;
// The most answer body bytes any request keeps. What the engine reads over HTTP (schedule
// answers, an SDP, the log-control answer, upload addresses, report acknowledgements) is a few
// kilobytes; a server sending more is refused with an error instead of filling the memory.
inline constexpr size_t kMaxAnswerBodyBytes = 1 << 20;

// Initialises libcurl's global state once per process, whichever thread comes first; the
// state is released only when the library unloads (at exit), never around a transfer, since
// libcurl's global release is not safe while other threads transfer. An object that keeps
// transferring until its own static destructor runs calls this before it starts, so that
// the release comes after that destructor.
void EnsureCurlGlobalInit();

// Options every easy handle starts with: connect and total time-out, no signals, only http
// and https (also for redirects, so a server's answer cannot send a request to another
// scheme), and the process-wide proxy as it is now.
void ApplyEasyDefaults(CURL* curl);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_NETWORK_CURL_SETUP_H_
