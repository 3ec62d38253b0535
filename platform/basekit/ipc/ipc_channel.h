// One end of a channel between two processes of the same user: a Unix-domain socket in the
// user's runtime folder, named after the channel id (channel_name.h). The server creates the
// socket and takes exactly one client; the client connects to it. Both ends refuse a peer of
// another user (the kernel's credentials of the socket).
//
// Each end first sends its hello (type 0xFFFF: its process id, and from the client the secret
// of the id when it is not zero). The server checks the secret when its own is not zero: a
// first message that is not the hello, a missing or a different secret closes the channel and
// reports an error. Messages sent before the peer is there wait in the output queue and go out
// in order after the hello.
//
// A Channel lives on an IO thread (MessageLoopForIO) and is used only there; see
// ChannelProxy for use from another thread.
#ifndef IPC_IPC_CHANNEL_H_
#define IPC_IPC_CHANNEL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread_checker.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"
#include "ipc/message_assembler.h"

namespace IPC {

class Channel : public base::MessageLoopForIO::Watcher {
 public:
  enum Mode { MODE_SERVER, MODE_CLIENT };

  static constexpr uint32_t HELLO_MESSAGE_TYPE = 0xFFFF;
  // Kept bytes of an incomplete message plus a new read may not pass this.
  static constexpr size_t kMaximumMessageSize = 0x8000000;
  static constexpr size_t kReadBufferSize = 4096;

  // `listener` must outlive the channel or be detached by closing it.
  Channel(const std::string& channel_id, Mode mode, Listener* listener);
  ~Channel() override;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Server: creates the socket and waits for the client. Client: connects to the server's
  // socket. False (after logging "Unable to create pipe " with the pipe name and the system
  // error) when that fails; the listener is not told.
  bool Connect();

  // Closes the socket; nothing more reaches the listener. Queued messages are dropped.
  void Close();

  // Takes `message` in every case. Queued until written; false (and the message deleted) when
  // the channel has failed or been closed, or the message is larger than the limit.
  bool Send(Message* message);

  // The peer's process id from the kernel once connected; 0 before.
  pid_t peer_pid() const { return peer_pid_; }

  // The user a peer must be; this process's own unless a test says otherwise.
  void SetTrustedUidForTesting(uid_t uid) { trusted_uid_ = uid; }

  // The server's socket path, for tests.
  const std::string& socket_path() const { return socket_path_; }

 private:
  enum State { STATE_IDLE, STATE_LISTENING, STATE_OPEN, STATE_CLOSED };

  bool CreateServerSocket();
  bool ConnectClientSocket();
  // A socket to the peer is there: check who it is and start reading and writing.
  bool AdoptPeerSocket(int fd);
  void AcceptClient();

  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override;

  // False when the channel failed (and is closed) or the listener closed or deleted it.
  bool ReadAndDispatch();
  bool DispatchMessage(std::unique_ptr<Message> message);
  bool HandleHello(const Message& hello);
  bool WriteQueued();
  // Closes the channel and tells the listener, once.
  void Fail();

  void QueueHello();
  void UnlinkOwnSocketFile();
  void StopWatching();

  const std::string channel_id_;
  const Mode mode_;
  const uint32_t secret_;
  Listener* listener_;
  std::string socket_path_;
  // Why the runtime folder was refused, for the log; empty when it was not.
  std::string folder_error_;
  uid_t trusted_uid_;

  State state_ = STATE_IDLE;
  int listen_fd_ = -1;
  // The server's socket file as bound, so only that one is ever removed.
  ino_t socket_inode_ = 0;
  dev_t socket_device_ = 0;
  int fd_ = -1;
  pid_t peer_pid_ = 0;
  bool hello_received_ = false;
  base::MessageLoopForIO::FileDescriptorWatcher listen_watcher_;
  base::MessageLoopForIO::FileDescriptorWatcher read_watcher_;
  base::MessageLoopForIO::FileDescriptorWatcher write_watcher_;

  MessageAssembler assembler_;
  std::deque<std::unique_ptr<Message>> output_queue_;
  // Bytes of the front message already written.
  size_t write_offset_ = 0;

  base::ThreadChecker thread_checker_;
  base::WeakPtrFactory<Channel> weak_factory_;
};

}  // namespace IPC

#endif  // IPC_IPC_CHANNEL_H_
