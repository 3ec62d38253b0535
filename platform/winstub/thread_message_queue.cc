#include "platform/winstub/thread_message_queue.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/process/peer_credentials.h"
#include "platform/winstub/window_resources.h"
#include "platform/winstub/window_table.h"

namespace winstub {
namespace {

// Unanswered senders a thread keeps at once; more are turned away rather than letting a flood
// of connections take every descriptor of the process.
constexpr std::size_t kMaxConnections = 64;

}  // namespace

ThreadMessageQueue& ThreadMessageQueue::Current() {
  thread_local std::unique_ptr<ThreadMessageQueue> queue(new ThreadMessageQueue());
  return *queue;
}

ThreadMessageQueue::ThreadMessageQueue() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

ThreadMessageQueue::~ThreadMessageQueue() {
  // A thread's windows end with it, so no socket of a gone thread is left to look alive.
  for (const auto& [key, entry] : listeners_) {
    if (auto window = WindowTable::Get().FindLocal(entry.first))
      ReleaseWindowResources(window);
  }
}

bool ThreadMessageQueue::Watch(HWND window, int listen_fd) {
  const std::uint64_t key = next_key_++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = key;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listen_fd, &ev) != 0)
    return false;
  listeners_[key] = {window, listen_fd};
  return true;
}

void ThreadMessageQueue::Unwatch(HWND window) {
  for (auto it = listeners_.begin(); it != listeners_.end();) {
    if (it->second.first == window) {
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second.second, nullptr);
      it = listeners_.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<std::uint64_t> drop;
  for (const auto& [key, connection] : connections_) {
    if (connection->window == window)
      drop.push_back(key);
  }
  for (std::uint64_t key : drop)
    Drop(key);
}

void ThreadMessageQueue::Drop(std::uint64_t key) {
  auto it = connections_.find(key);
  if (it == connections_.end())
    return;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second->fd.get(), nullptr);
  connections_.erase(it);
}

void ThreadMessageQueue::Accept(std::uint64_t key) {
  auto listener = listeners_.find(key);
  if (listener == listeners_.end())
    return;
  const HWND window = listener->second.first;
  const int listen_fd = listener->second.second;
  for (;;) {
    ScopedFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.is_valid()) {
      if (errno == EINTR)
        continue;
      return;  // EAGAIN: the backlog is empty
    }
    const auto peer = base::ReadPeerCredentials(fd.get());
    if (!peer || !base::IsTrustedPeer(*peer, ::geteuid()))
      continue;  // closed unanswered
    if (connections_.size() >= kMaxConnections)
      continue;
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    connection->window = window;
    const std::uint64_t connection_key = next_key_++;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = connection_key;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, connection->fd.get(), &ev) != 0)
      continue;
    connections_[connection_key] = std::move(connection);
  }
}

bool ThreadMessageQueue::Read(std::uint64_t key) {
  auto it = connections_.find(key);
  if (it == connections_.end())
    return false;
  Connection* connection = it->second.get();
  std::uint8_t buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(connection->fd.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return false;
    if (n <= 0) {  // the sender gave up, or a lookup only checked that the window lives
      Drop(key);
      return false;
    }
    const auto state = connection->reader.Append(buffer, static_cast<std::size_t>(n));
    if (state == CopyDataRequestReader::State::kBad) {
      Drop(key);
      return false;
    }
    if (state == CopyDataRequestReader::State::kComplete)
      break;
  }
  // Keep the connection out of the maps while the window procedure runs: it may destroy the
  // window or pump again.
  std::unique_ptr<Connection> owned = std::move(it->second);
  connections_.erase(it);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, owned->fd.get(), nullptr);
  const auto window = WindowTable::Get().FindLocal(owned->window);
  if (!window)
    return false;  // destroyed meanwhile: the sender sees the connection close
  const CopyDataRequest& request = owned->reader.request();
  COPYDATASTRUCT cds;
  cds.dwData = static_cast<ULONG_PTR>(request.dw_data);
  cds.cbData = static_cast<DWORD>(request.data.size());
  cds.lpData = request.data.empty() ? nullptr : const_cast<std::uint8_t*>(request.data.data());
  const LRESULT result =
      window->proc(owned->window, request.message, static_cast<WPARAM>(request.wparam),
                   reinterpret_cast<LPARAM>(&cds));
  const auto reply = EncodeCopyDataReply(result);
  // A fresh socket always has room for 8 bytes; a sender that has gone simply misses it.
  (void)::send(owned->fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return true;
}

std::size_t ThreadMessageQueue::DispatchPending() {
  std::size_t dispatched = 0;
  epoll_event events[32];
  for (;;) {
    const int n = ::epoll_wait(epoll_.get(), events, 32, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return dispatched;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (listeners_.count(key)) {
        Accept(key);
      } else if (Read(key)) {
        ++dispatched;
      }
    }
  }
}

}  // namespace winstub
