// Socket failures of the channels. The sessions catch them as ostrel::BaseException and
// reconnect. The protocol number is 1 for TCP and 2 for UDP; the remote address and port are
// those of the channel's peer; the error text is the system's text for the failure.
#ifndef ENGINE_TRANSPORT_NETWORK_NETWORK_EXCEPTIONS_H_
#define ENGINE_TRANSPORT_NETWORK_NETWORK_EXCEPTIONS_H_

#include <string>

#include "engine/transport/util/base_exception.h"

namespace network {

class CreateSocketException : public ostrel::BaseException {
 public:
  CreateSocketException(int protocol, const std::string& error);

  int protocol() const { return protocol_; }

 private:
  int protocol_;
};

class SetSockOptException : public ostrel::BaseException {
 public:
  SetSockOptException(int socket, int level, int option_name);
};

class SocketConnectException : public ostrel::BaseException {
 public:
  SocketConnectException(int socket, const std::string& remote_ip, int remote_port, int protocol,
                         const std::string& error);

  int socket() const { return socket_; }
  const std::string& remote_ip() const { return remote_ip_; }
  int remote_port() const { return remote_port_; }
  int protocol() const { return protocol_; }

 private:
  int socket_;
  std::string remote_ip_;
  int remote_port_;
  int protocol_;
};

class SocketReadWriteException : public ostrel::BaseException {
 public:
  SocketReadWriteException(int socket, const std::string& remote_ip, int remote_port,
                           int protocol, const std::string& error);

  int socket() const { return socket_; }
  const std::string& remote_ip() const { return remote_ip_; }
  int remote_port() const { return remote_port_; }
  int protocol() const { return protocol_; }

 private:
  int socket_;
  std::string remote_ip_;
  int remote_port_;
  int protocol_;
};

}  // namespace network

#endif  // ENGINE_TRANSPORT_NETWORK_NETWORK_EXCEPTIONS_H_
