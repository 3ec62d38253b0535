// The service's end of the plug-in channel, spoken byte by byte so a test can also send what
// no well-behaved service would (raw bytes, broken framing): it connects to the plug-in's
// socket, says its hello (process id and the channel's secret), cuts what arrives into
// messages and writes messages or raw bytes.
#ifndef TESTING_FAKE_SERVICE_SERVICE_WIRE_H_
#define TESTING_FAKE_SERVICE_SERVICE_WIRE_H_

#include <memory>
#include <string>
#include <vector>

#include "ipc/ipc_message.h"
#include "ipc/message_assembler.h"
#include "platform/winstub/scoped_fd.h"

namespace fake_service {

class ServiceWire {
 public:
  enum class Hello { kRight, kWrongSecret, kNone };

  ServiceWire();
  ~ServiceWire();
  ServiceWire(const ServiceWire&) = delete;
  ServiceWire& operator=(const ServiceWire&) = delete;

  // Connects to the server end for `channel_id` and writes the hello as `hello` asks; false
  // when the plug-in's socket cannot be reached.
  bool Connect(const std::string& channel_id, Hello hello);
  int fd() const { return socket_.get(); }
  bool connected() const { return socket_.is_valid(); }

  // Writes the whole message, its descriptors with its last byte.
  bool Write(const IPC::Message& message);
  bool WriteRaw(const std::string& bytes);
  // Reads what is there (blocking until something is) and appends the whole messages; false
  // at the end of the stream, a read error or broken framing.
  bool Read(std::vector<std::unique_ptr<IPC::Message>>* messages);
  void Close();

 private:
  bool WriteAll(const char* data, size_t size);

  winstub::ScopedFd socket_;
  IPC::MessageAssembler assembler_;
};

}  // namespace fake_service

#endif  // TESTING_FAKE_SERVICE_SERVICE_WIRE_H_
