/*
 * Builds the message texts of the socket exceptions and hands them, with the class name, to
 * ostrel::BaseException. The constructors format through Format while the base is being
 * initialised, then keep copies of the values that their accessors return. SetSockOptException
 * keeps none, so its numbers are found in the message alone.
 */
#include "engine/transport/network/network_exceptions.h"

#include <cstdarg>
#include <cstdio>

namespace network {

namespace {

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A va_list cannot be walked twice, and the text is formatted twice, so the measuring pass gets
  // a copy of its own.
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  // A format error (negative) or an empty result leaves the text empty.
  if (length > 0) {
    // vsnprintf also writes a terminator, which the measured length leaves out. For "abc" the
    // string grows to 4 and is cut back to 3.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

}  // namespace

CreateSocketException::CreateSocketException(int protocol, const std::string& error)
    : ostrel::BaseException(
          "CreateSocketException",
          Format("create socket failed,proto: %d, error: %s", protocol, error.c_str())),
      protocol_(protocol) {}

SetSockOptException::SetSockOptException(int socket, int level, int option_name)
    : ostrel::BaseException("SetSockOptException",
                            Format("setsockopt failed, socket: %d, level: %d, opt_name: %d",
                                   socket, level, option_name)) {}

SocketConnectException::SocketConnectException(int socket, const std::string& remote_ip,
                                               int remote_port, int protocol,
                                               const std::string& error)
    : ostrel::BaseException(
          "SocketConnectException",
          Format("connect failed, socket: %d, remote_ip: %s, remote_port: %d, proto: %d, "
                 "error: %s",
                 socket, remote_ip.c_str(), remote_port, protocol, error.c_str())),
      socket_(socket),
      remote_ip_(remote_ip),
      remote_port_(remote_port),
      protocol_(protocol) {}

SocketReadWriteException::SocketReadWriteException(int socket, const std::string& remote_ip,
                                                   int remote_port, int protocol,
                                                   const std::string& error)
    : ostrel::BaseException(
          "SocketReadWriteException",
          Format("read/write failed, socket: %d, remote_ip: %s, remote_port: %d, proto: %d, "
                 "error: %s",
                 socket, remote_ip.c_str(), remote_port, protocol, error.c_str())),
      socket_(socket),
      remote_ip_(remote_ip),
      remote_port_(remote_port),
      protocol_(protocol) {}

}  // namespace network
