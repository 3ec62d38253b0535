// Socket set-up shared by the relays. Every socket of the proxy lives on 127.0.0.1 and is
// non-blocking; every function returns -1 (errno set) or false on failure.
#ifndef TESTING_NETEM_PROXY_LOOPBACK_SOCKETS_H_
#define TESTING_NETEM_PROXY_LOOPBACK_SOCKETS_H_

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace sorvetil::netem {

sockaddr_in LoopbackAddress(uint16_t port);
// A non-blocking socket of `type` (SOCK_DGRAM or SOCK_STREAM) bound to 127.0.0.1:`port`.
int BoundLoopbackSocket(int type, uint16_t port);
// The port a socket is bound to; 0 when it cannot be read.
uint16_t LocalPort(int fd);
// Both socket buffers at 1 MiB, as the engine's channels have them, so bursts of a test fit.
void SetLargeBuffers(int fd);
// Closes `*fd` when it is open and sets it to -1.
void CloseSocket(int* fd);
// "what: system text" for the current errno.
std::string SystemError(const std::string& what);

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_LOOPBACK_SOCKETS_H_
