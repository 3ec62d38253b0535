// One HTTP exchange with a loopback peer's control API (the paths under /__peer/).
#ifndef TESTING_PEER_PROCESS_CONTROL_EXCHANGE_H_
#define TESTING_PEER_PROCESS_CONTROL_EXCHANGE_H_

#include <cstdint>
#include <string>

namespace sorvetil::peer_process {

// libcurl's process-wide set-up, done once. A client calls it while its test is still single
// threaded (when it starts its peer); ControlExchange calls it too, for safety.
void InitCurlOnce();

// Sends `method` (GET or POST; a POST carries `body` as JSON) to
// http://127.0.0.1:`port`/__peer/`path` and appends the answer's body to `response`. Returns
// the HTTP status, or -1 when nothing was received within `timeout_ms` (connecting within
// `connect_timeout_ms`).
int ControlExchange(uint16_t port, const std::string& method, const std::string& path,
                    const std::string& body, std::string* response, long timeout_ms,
                    long connect_timeout_ms);

}  // namespace sorvetil::peer_process

#endif  // TESTING_PEER_PROCESS_CONTROL_EXCHANGE_H_
