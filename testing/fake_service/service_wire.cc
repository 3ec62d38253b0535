/*
 * Carries IPC messages over a Unix stream socket found in the runtime directory. Connect opens the
 * socket and may send a hello; later writes go through one loop that finishes short sends, and
 * Read hands received bytes to an assembler kept across calls. A connected socket is needed before
 * reading or writing.
 */
#include "testing/fake_service/service_wire.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/files/runtime_directory.h"
#include "ipc/channel_name.h"
#include "ipc/ipc_channel.h"

namespace fake_service {

ServiceWire::ServiceWire() : assembler_(IPC::Channel::kMaximumMessageSize) {}
ServiceWire::~ServiceWire() = default;

bool ServiceWire::Connect(const std::string& channel_id, Hello hello_mode) {
  const std::string file = IPC::SocketFileNameForChannelId(channel_id);
  const std::string path = base::RuntimeDirectoryPath() + "/" + file;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array, and the zeroed address supplies the closing zero, so one byte must
  // stay free: with Linux's 108 bytes a path of 107 fits and one of 108 is refused.
  if (file.empty() || path.size() >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, path.data(), path.size());
  winstub::ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid() ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return false;
  }
  // Ownership moves only after the connection succeeded; on an earlier return socket_ keeps what
  // it held and the new descriptor is closed.
  socket_ = std::move(fd);
  if (hello_mode == Hello::kNone) return true;
  IPC::Message hello(IPC::MSG_ROUTING_NONE, IPC::Channel::HELLO_MESSAGE_TYPE,
                     IPC::Message::PRIORITY_NORMAL);
  hello.WriteInt(static_cast<int>(::getpid()));
  // A secret of 0 is left out of the hello. With kWrongSecret that 0 becomes 1 and is sent.
  const uint32_t secret =
      IPC::SecretForChannelId(channel_id) + (hello_mode == Hello::kWrongSecret ? 1 : 0);
  if (secret != 0) hello.WriteUInt32(secret);
  return Write(hello);
}

bool ServiceWire::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE and by default end the
    // process instead of returning an error.
    ssize_t n = ::send(socket_.get(), data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ServiceWire::Write(const IPC::Message& message) {
  const std::vector<int>& fds = message.file_descriptors();
  if (fds.empty()) return WriteAll(message.data(), message.size());
  // All but the last byte go first, so the descriptors arrive when the rest is already in the
  // stream: of 20 bytes, 19 go here and 1 with sendmsg.
  if (!WriteAll(message.data(), message.size() - 1)) return false;
  iovec iov = {const_cast<char*>(message.data()) + message.size() - 1, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * IPC::Message::kMaxDescriptorsPerMessage)];
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  // The buffer has room for the limit per message, but the length passed on covers just the
  // descriptors at hand.
  msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  return ::sendmsg(socket_.get(), &msg, MSG_NOSIGNAL) == 1;
}

bool ServiceWire::WriteRaw(const std::string& bytes) { return WriteAll(bytes.data(), bytes.size()); }

bool ServiceWire::Read(std::vector<std::unique_ptr<IPC::Message>>* messages) {
  char buffer[4096];
  ssize_t n;
  do {
    n = ::recv(socket_.get(), buffer, sizeof(buffer), 0);
  } while (n < 0 && errno == EINTR);
  // Zero is the peer's orderly end of the stream, a negative value an error.
  if (n <= 0) return false;
  return assembler_.Append(buffer, static_cast<size_t>(n), {}, messages) ==
         IPC::MessageAssembler::RESULT_OK;
}

void ServiceWire::Close() { socket_.reset(); }

}  // namespace fake_service
