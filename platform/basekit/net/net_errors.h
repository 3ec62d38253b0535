// The kit's error numbers: 0 is success, negative values are errors, and ERR_IO_PENDING says a
// completion callback will follow.
#ifndef NET_NET_ERRORS_H_
#define NET_NET_ERRORS_H_

#include <string>

namespace net {

enum Error {
  OK = 0,
  ERR_IO_PENDING = -1,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_INVALID_HANDLE = -5,
  ERR_TIMED_OUT = -7,
  ERR_FILE_TOO_BIG = -8,
  ERR_UNEXPECTED = -9,
  ERR_ACCESS_DENIED = -10,
  ERR_INSUFFICIENT_RESOURCES = -12,
  ERR_OUT_OF_MEMORY = -13,
  ERR_SOCKET_NOT_CONNECTED = -15,
  ERR_CONNECTION_CLOSED = -100,
  ERR_CONNECTION_RESET = -101,
  ERR_CONNECTION_REFUSED = -102,
  ERR_CONNECTION_ABORTED = -103,
  ERR_CONNECTION_FAILED = -104,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
  ERR_ADDRESS_INVALID = -108,
  ERR_ADDRESS_UNREACHABLE = -109,
  ERR_CONNECTION_TIMED_OUT = -118,
  ERR_NETWORK_ACCESS_DENIED = -138,
  ERR_ADDRESS_IN_USE = -147,
  ERR_INVALID_URL = -300,
  ERR_DISALLOWED_URL_SCHEME = -301,
  ERR_UNKNOWN_URL_SCHEME = -302,
  ERR_TOO_MANY_REDIRECTS = -310,
  ERR_UNSAFE_REDIRECT = -311,
  ERR_INVALID_RESPONSE = -320,
  ERR_EMPTY_RESPONSE = -324,
};

// "net::ERR_CONNECTION_REFUSED" and so on; "net::<number>" for a number the kit does not name.
std::string ErrorToString(int error);

// The kit's error for an errno value of a socket call (0 gives OK).
Error MapSystemError(int os_error);

}  // namespace net

#endif  // NET_NET_ERRORS_H_
