/*
 * Carries messages between two processes over a non-blocking Unix-domain stream socket, driven by
 * message loop watches. Connect either listens or connects at once; both ways lead to
 * AdoptPeerSocket, which checks the peer and opens the channel. Incoming bytes then pass through
 * ReadAndDispatch, the assembler and DispatchMessage to the listener, while Send fills a queue
 * that WriteQueued empties. Failures of an open channel meet in Fail, which closes before it
 * notifies. The state gates these steps, and a closed channel is not opened again.
 */
#include "ipc/ipc_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "base/files/runtime_directory.h"
#include "base/logging.h"
#include "base/process/peer_credentials.h"
#include "ipc/channel_name.h"

namespace IPC {

namespace {

// The strict size limit and the zeroed structure leave a NUL after the path: with the 108 bytes
// Linux gives sun_path, 107 characters is the longest path accepted.
bool MakeSocketAddress(const std::string& path, struct sockaddr_un* address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  memcpy(address->sun_path, path.data(), path.size());
  return true;
}

int NewSocket() {
  // Non-blocking so a slow peer cannot stall the IO thread; close-on-exec so programs started by
  // this process do not inherit the socket.
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// An empty result, from a missing folder or an unusable id, is refused by MakeSocketAddress and so
// ends as EINVAL in Connect.
std::string SocketPathFor(const std::string& folder, const std::string& channel_id) {
  std::string file = SocketFileNameForChannelId(channel_id);
  if (folder.empty() || file.empty()) return "";
  return folder + "/" + file;
}

}  // namespace

Channel::Channel(const std::string& channel_id, Mode mode, Listener* listener)
    : channel_id_(channel_id),
      mode_(mode),
      secret_(SecretForChannelId(channel_id)),
      listener_(listener),
      trusted_uid_(::geteuid()),
      assembler_(kMaximumMessageSize),
      weak_factory_(this) {
  // The hello leads the output queue, so whatever is sent before the peer arrives follows it.
  QueueHello();
}

Channel::~Channel() { Close(); }

void Channel::QueueHello() {
  auto hello = std::make_unique<Message>(MSG_ROUTING_NONE, HELLO_MESSAGE_TYPE,
                                         Message::PRIORITY_NORMAL);
  hello->WriteInt(static_cast<int>(::getpid()));
  // Only the end that does not check sends the secret: the client.
  if (mode_ == MODE_CLIENT && secret_ != 0) hello->WriteUInt32(secret_);
  output_queue_.push_back(std::move(hello));
}

bool Channel::Connect() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A repeated call does nothing: it returns true while listening or open, false once closed.
  if (state_ != STATE_IDLE) return state_ != STATE_CLOSED;
  folder_error_.clear();
  bool ok = mode_ == MODE_SERVER ? CreateServerSocket() : ConnectClientSocket();
  if (!ok) {
    // A refused folder brings its own text; other failures are read from errno, which is why the
    // helpers set EINVAL or EACCES where no system call failed.
    LOG(ERROR) << "Unable to create pipe " << PipeNameForChannelId(channel_id_) << ": "
               << (folder_error_.empty() ? strerror(errno) : folder_error_);
    // Close and not Fail: the false result is the report, so the listener gets no error call as
    // well.
    Close();
    return false;
  }
  // A client is connected at once: its hello and queued messages can go.
  if (state_ == STATE_OPEN) WriteQueued();
  // A first write that fails has gone to the listener through Fail; the result is still true.
  return true;
}

// A failure after the socket is made leaves it in listen_fd_, and the Close in Connect releases
// it.
bool Channel::CreateServerSocket() {
  std::string folder = base::EnsureRuntimeDirectory(&folder_error_);
  if (folder.empty()) return false;
  socket_path_ = SocketPathFor(folder, channel_id_);
  struct sockaddr_un address;
  if (!MakeSocketAddress(socket_path_, &address)) {
    errno = EINVAL;
    return false;
  }
  listen_fd_ = NewSocket();
  if (listen_fd_ < 0) return false;
  // A socket file left by an earlier channel of this id would make bind fail; the folder is
  // this user's own, so whatever is there is ours to replace.
  ::unlink(socket_path_.c_str());
  if (::bind(listen_fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 1) != 0) {
    return false;
  }
  struct stat st;
  // Taken right after bind, so UnlinkOwnSocketFile can later tell this file from one a newer
  // server put at the same path.
  if (::stat(socket_path_.c_str(), &st) != 0) return false;
  socket_inode_ = st.st_ino;
  socket_device_ = st.st_dev;
  if (!MessageLoopForIO::current()->WatchFileDescriptor(listen_fd_, true,
                                                        MessageLoopForIO::WATCH_READ,
                                                        &listen_watcher_, this)) {
    return false;
  }
  state_ = STATE_LISTENING;
  return true;
}

bool Channel::ConnectClientSocket() {
  // Checked here too: a socket in a folder another user could have made is not the plug-in's.
  std::string folder = base::VerifiedRuntimeDirectory(&folder_error_);
  if (folder.empty()) return false;
  std::string path = SocketPathFor(folder, channel_id_);
  struct sockaddr_un address;
  if (!MakeSocketAddress(path, &address)) {
    errno = EINVAL;
    return false;
  }
  int fd = NewSocket();
  if (fd < 0) return false;
  // A Unix-domain connect does not stay in progress even when non-blocking: it succeeds or fails
  // at once, so any error here is final.
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
    // close may change errno, which Connect still needs for its log line.
    int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  if (!AdoptPeerSocket(fd)) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Takes over `fd` in every case. A refused peer's socket is closed here and fd_ stays -1; when
// only the watch fails, fd_ holds the socket and closing the channel releases it. AcceptClient
// tells the two failures apart by that.
bool Channel::AdoptPeerSocket(int fd) {
  std::optional<base::PeerCredentials> peer = base::ReadPeerCredentials(fd);
  if (!peer || !base::IsTrustedPeer(*peer, trusted_uid_)) {
    LOG(ERROR) << "IPC peer refused: it is not a process of this user";
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // This pid comes from the kernel and is the one the listener is given, not the one claimed in
  // the hello.
  peer_pid_ = peer->pid;
  if (!MessageLoopForIO::current()->WatchFileDescriptor(fd_, true, MessageLoopForIO::WATCH_READ,
                                                        &read_watcher_, this)) {
    return false;
  }
  state_ = STATE_OPEN;
  return true;
}

void Channel::AcceptClient() {
  // On Linux an accepted socket does not inherit these flags from the listening one, so they are
  // asked for again.
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // These mean that no client is ready or that one gave up; the watch stays in place for the
    // next.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
      return;
    PLOG(ERROR) << "accept of the IPC client failed";
    Fail();
    return;
  }
  // A stranger is turned away and the channel keeps waiting for its own client.
  if (!AdoptPeerSocket(fd)) {
    // fd_ is set only when the peer was accepted but could not be watched, and such a channel
    // could never read.
    if (fd_ >= 0) Fail();
    return;
  }
  // One client only: nobody else may connect from now on.
  listen_watcher_.StopWatchingFileDescriptor();
  ::close(listen_fd_);
  listen_fd_ = -1;
  UnlinkOwnSocketFile();
  // Sends the hello and whatever was queued while the server was still waiting.
  WriteQueued();
}

void Channel::UnlinkOwnSocketFile() {
  // A newer server of the same id may have put its own socket file there since.
  struct stat st;
  // An inode number is unique only within its device, so both are compared.
  if (::lstat(socket_path_.c_str(), &st) == 0 && st.st_ino == socket_inode_ &&
      st.st_dev == socket_device_) {
    ::unlink(socket_path_.c_str());
  }
}

void Channel::OnFileCanReadWithoutBlocking(int fd) {
  if (fd == listen_fd_ && state_ == STATE_LISTENING) {
    // What the client wrote already is reported by the read watch.
    AcceptClient();
    return;
  }
  // The listener may delete the channel during this call, so no member may be used after it.
  if (fd == fd_ && state_ == STATE_OPEN) ReadAndDispatch();
}

void Channel::OnFileCanWriteWithoutBlocking(int fd) {
  if (fd == fd_ && state_ == STATE_OPEN) WriteQueued();
}

// Makes one read of at most 4096 bytes per call; the assembler keeps an unfinished message until
// later calls bring the rest.
bool Channel::ReadAndDispatch() {
  char buffer[kReadBufferSize];
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * Message::kMaxDescriptorsPerMessage)];
  struct iovec iov = {buffer, sizeof(buffer)};
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;

  std::vector<int> descriptors;
  // After a failed read the control buffer was not filled in, so n is tested before its headers
  // are walked.
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      // The length includes the header: with a 16-byte header, 24 means 8 bytes of data, which is
      // two descriptors.
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      const unsigned char* data = CMSG_DATA(c);
      for (size_t i = 0; i < count; ++i) {
        int received;
        memcpy(&received, data + i * sizeof(int), sizeof(int));
        descriptors.push_back(received);
      }
    }
  }
  // Zero bytes means the peer closed its end, which also ends the channel but logs no read error.
  // Descriptors that did arrive already belong to this process and would leak if not closed here.
  if (n <= 0 || (msg.msg_flags & MSG_CTRUNC)) {
    for (int received : descriptors) ::close(received);
    if (n < 0) PLOG(ERROR) << "IPC read failed";
    if (msg.msg_flags & MSG_CTRUNC) LOG(ERROR) << "IPC message carried too many descriptors";
    Fail();
    return false;
  }

  std::vector<std::unique_ptr<Message>> messages;
  MessageAssembler::Result result = assembler_.Append(buffer, static_cast<size_t>(n),
                                                      std::move(descriptors), &messages);
  if (result == MessageAssembler::RESULT_TOO_BIG) {
    LOG(ERROR) << "IPC message is too big";
    Fail();
    return false;
  }
  if (result == MessageAssembler::RESULT_BAD_DESCRIPTORS) {
    LOG(ERROR) << "IPC descriptors arrived without their message";
    Fail();
    return false;
  }
  for (std::unique_ptr<Message>& message : messages) {
    // On false the channel may be gone; the remaining messages are in a local vector and are freed
    // without touching it.
    if (!DispatchMessage(std::move(message))) return false;
  }
  return true;
}

bool Channel::DispatchMessage(std::unique_ptr<Message> message) {
  // Taken before the listener runs, because afterwards reading state_ directly could touch a
  // deleted object.
  base::WeakPtr<Channel> alive = weak_factory_.GetWeakPtr();
  if (!hello_received_) {
    if (!HandleHello(*message)) {
      Fail();
      return false;
    }
    // Set before the callback, which may delete the channel.
    hello_received_ = true;
    listener_->OnChannelConnected(static_cast<int32_t>(peer_pid_));
  } else {
    listener_->OnMessageReceived(*message);
  }
  // The listener may have closed or deleted the channel.
  return alive && state_ == STATE_OPEN;
}

bool Channel::HandleHello(const Message& hello) {
  if (hello.type() != HELLO_MESSAGE_TYPE) {
    LOG(ERROR) << "IPC peer sent message type " << hello.type() << " before its hello";
    return false;
  }
  PickleIterator iter(hello);
  // Read to require its presence and to move the iterator on to the secret; the value itself is
  // not used.
  int claimed_pid;
  if (!iter.ReadInt(&claimed_pid)) {
    LOG(ERROR) << "IPC hello without a process id";
    return false;
  }
  // An id such as "abc" has secret 0, so its server asks only for a hello with a process id. A
  // client never checks a secret.
  bool validating = mode_ == MODE_SERVER && secret_ != 0;
  if (validating) {
    uint32_t secret;
    if (!iter.ReadUInt32(&secret) || secret != secret_) {
      LOG(ERROR) << "IPC hello with a wrong secret";
      return false;
    }
  }
  return true;
}

bool Channel::Send(Message* message) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Owned from the first step, so each early return deletes the message.
  std::unique_ptr<Message> owned(message);
  if (!owned || state_ == STATE_CLOSED) return false;
  if (owned->size() > kMaximumMessageSize || owned->size() < Message::kHeaderSize) {
    LOG(ERROR) << "IPC message of " << owned->size() << " bytes not sent";
    return false;
  }
  output_queue_.push_back(std::move(owned));
  // More than one entry means earlier output is still waiting, and its write will reach this
  // message in turn. A write error goes to the listener through Fail and does not change the
  // result.
  if (state_ == STATE_OPEN && output_queue_.size() == 1) WriteQueued();
  return true;
}

bool Channel::WriteQueued() {
  while (state_ == STATE_OPEN && !output_queue_.empty()) {
    Message* front = output_queue_.front().get();
    const std::vector<int>& fds = front->file_descriptors();
    // Descriptors go with the last byte of their message alone, so the reader gets them with
    // the read that completes the message and never with a later one.
    size_t end = fds.empty() ? front->size() : front->size() - 1;
    ssize_t n;
    // A 40-byte message with descriptors sends bytes 0 to 38 here and byte 39 with sendmsg below.
    // Without descriptors `end` is the full size, so the other branch always has at least one to
    // attach.
    if (write_offset_ < end) {
      // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could end
      // the process.
      n = ::send(fd_, front->data() + write_offset_, end - write_offset_, MSG_NOSIGNAL);
    } else {
      struct iovec iov = {const_cast<char*>(front->data()) + write_offset_, 1};
      alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * Message::kMaxDescriptorsPerMessage)];
      struct msghdr msg = {};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      // Shrunk from the whole buffer to the space these descriptors need, so the kernel does not
      // parse unused bytes as further headers.
      msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
      n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The socket is full: the watch calls back when there is room, and write_offset_ keeps the
        // place. An existing watch is not registered twice.
        if (!write_watcher_.is_watching()) {
          MessageLoopForIO::current()->WatchFileDescriptor(
              fd_, true, MessageLoopForIO::WATCH_WRITE, &write_watcher_, this);
        }
        return true;
      }
      PLOG(ERROR) << "IPC write failed";
      Fail();
      return false;
    }
    // A stream socket may take only part of the data; the loop goes on from the new offset.
    write_offset_ += static_cast<size_t>(n);
    if (write_offset_ == front->size()) {
      output_queue_.pop_front();
      write_offset_ = 0;
    }
  }
  // With the queue empty, a watch left on would keep waking the loop, since an idle socket is
  // nearly always writable.
  write_watcher_.StopWatchingFileDescriptor();
  return state_ == STATE_OPEN;
}

void Channel::StopWatching() {
  listen_watcher_.StopWatchingFileDescriptor();
  read_watcher_.StopWatchingFileDescriptor();
  write_watcher_.StopWatchingFileDescriptor();
}

// Safe to repeat: the destructor calls it again after an explicit Close or a Fail, and the state
// check makes that a no-op.
void Channel::Close() {
  if (state_ == STATE_CLOSED) return;
  // Watches end before the descriptors are closed, because the kernel may give a closed number to
  // another file.
  StopWatching();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    // Reached only by a server that has not taken its client; AcceptClient removes the file
    // otherwise.
    UnlinkOwnSocketFile();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  output_queue_.clear();
  write_offset_ = 0;
  state_ = STATE_CLOSED;
}

void Channel::Fail() {
  if (state_ == STATE_CLOSED) return;
  // Closing first lets the listener see a closed channel and stops a second report. The callback
  // comes last because it may delete the channel.
  Close();
  if (listener_) listener_->OnChannelError();
}

}  // namespace IPC
