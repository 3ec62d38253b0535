#include "platform/winstub/thread_message_queue.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/process/peer_credentials.h"
#include "platform/winstub/unix_socket.h"
#include "platform/winstub/warning_log.h"
#include "platform/winstub/window_resources.h"
#include "platform/winstub/window_table.h"

namespace winstub {
namespace {

// Unanswered senders a thread keeps at once; more are turned away rather than letting a flood
// of connections take every descriptor of the process.
constexpr std::size_t kMaxConnections = 64;

// A sender has this long from its connect to deliver its whole message; a real one writes
// it at once, an idle one would hold its slot and descriptor for nothing.
constexpr long long kSenderDeadlineMs = 2000;

constexpr std::uint64_t kPostedKey = 0;
constexpr std::uint64_t kIdleSweepKey = 1;

// Epoll passes one dispatch makes at most, so senders that keep connecting cannot hold the
// thread in one call; the host's loop comes back while the queue is readable.
constexpr int kMaxPasses = 8;

bool AddToEpoll(int epoll_fd, int fd, std::uint32_t events, std::uint64_t key) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = key;
  return ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool ArmTimer(int timer_fd, UINT period_ms) {
  itimerspec timer_spec{};
  timer_spec.it_value.tv_sec = period_ms / 1000;
  timer_spec.it_value.tv_nsec = static_cast<long>(period_ms % 1000) * 1000000L;
  timer_spec.it_interval = timer_spec.it_value;
  return ::timerfd_settime(timer_fd, 0, &timer_spec, nullptr) == 0;
}

}  // namespace

ThreadMessageQueue& ThreadMessageQueue::Current() {
  thread_local std::unique_ptr<ThreadMessageQueue> queue(new ThreadMessageQueue());
  return *queue;
}

ThreadMessageQueue::ThreadMessageQueue()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      posted_(std::make_shared<PostedMessageQueue>()),
      idle_sweep_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
  AddToEpoll(epoll_.get(), posted_->fd(), EPOLLIN, kPostedKey);
  AddToEpoll(epoll_.get(), idle_sweep_.get(), EPOLLIN, kIdleSweepKey);
}

ThreadMessageQueue::~ThreadMessageQueue() {
  // A thread's windows end with it, so no socket of a gone thread is left to look alive.
  for (const auto& window : WindowTable::Get().WindowsOfThread(::gettid()))
    ReleaseWindowResources(window);
}

bool ThreadMessageQueue::Watch(HWND window, int listen_fd) {
  const std::uint64_t key = next_key_++;
  if (!AddToEpoll(epoll_.get(), listen_fd, EPOLLIN, key))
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
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->second.window == window ? timers_.erase(it) : std::next(it);
  }
}

void ThreadMessageQueue::Drop(std::uint64_t key) {
  auto it = connections_.find(key);
  if (it == connections_.end())
    return;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second->fd.get(), nullptr);
  connections_.erase(it);
}

std::vector<std::unique_ptr<ThreadMessageQueue::Connection>> ThreadMessageQueue::Accept(
    std::uint64_t key) {
  std::vector<std::unique_ptr<Connection>> complete;
  auto listener = listeners_.find(key);
  if (listener == listeners_.end())
    return complete;
  const HWND window = listener->second.first;
  const int listen_fd = listener->second.second;
  for (;;) {
    ScopedFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.is_valid()) {
      if (errno == EINTR)
        continue;
      break;  // EAGAIN: the backlog is empty
    }
    const auto peer = base::ReadPeerCredentials(fd.get());
    if (!peer || !base::IsTrustedPeer(*peer, ::geteuid()))
      continue;  // closed unanswered
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    connection->window = window;
    connection->peer_pid = peer->pid;
    connection->accepted_ms = MonotonicMs();
    // A real sender writes its whole message right after connecting: most are complete here
    // and never take a slot, however many idle senders hold the others.
    const Progress progress = Receive(connection.get());
    if (progress == Progress::kComplete) {
      complete.push_back(std::move(connection));
      continue;
    }
    if (progress == Progress::kGone)
      continue;
    DropIdleSenders();
    if (connections_.size() >= kMaxConnections) {
      // The oldest unfinished sender makes room: idle peers cannot lock a new one out.
      LogWarning("window message sender (process " +
                 std::to_string(connections_.begin()->second->peer_pid) +
                 ") dropped: too many senders waiting");
      Drop(connections_.begin()->first);
    }
    const std::uint64_t connection_key = next_key_++;
    if (!AddToEpoll(epoll_.get(), connection->fd.get(), EPOLLIN | EPOLLRDHUP, connection_key))
      continue;
    connections_[connection_key] = std::move(connection);
  }
  ArmIdleSweep();
  return complete;
}

ThreadMessageQueue::Progress ThreadMessageQueue::Receive(Connection* connection) {
  std::uint8_t buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(connection->fd.get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return Progress::kWaiting;
    if (n <= 0)  // the sender gave up, or a lookup only checked that the window lives
      return Progress::kGone;
    const auto state = connection->reader.Append(buffer, static_cast<std::size_t>(n));
    if (state == CopyDataRequestReader::State::kBad) {
      LogWarning("window message sender (process " + std::to_string(connection->peer_pid) +
                 ") dropped: malformed or oversized message");
      return Progress::kGone;
    }
    if (state == CopyDataRequestReader::State::kComplete)
      return Progress::kComplete;
  }
}

bool ThreadMessageQueue::Read(std::uint64_t key) {
  auto it = connections_.find(key);
  if (it == connections_.end())
    return false;
  const Progress progress = Receive(it->second.get());
  if (progress == Progress::kWaiting)
    return false;
  if (progress == Progress::kGone) {
    Drop(key);
    ArmIdleSweep();
    return false;
  }
  // Keep the connection out of the maps while the window procedure runs: it may destroy the
  // window or pump again.
  std::unique_ptr<Connection> owned = std::move(it->second);
  connections_.erase(it);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, owned->fd.get(), nullptr);
  ArmIdleSweep();
  return Deliver(std::move(owned));
}

bool ThreadMessageQueue::Deliver(std::unique_ptr<Connection> connection) {
  const CopyDataRequest& request = connection->reader.request();
  // Only WM_COPYDATA crosses processes: no other message says what its lParam covers, and a
  // window procedure would take the copied bytes for whatever that message points to.
  if (request.message != WM_COPYDATA) {
    LogWarning("window message " + std::to_string(request.message) + " from process " +
               std::to_string(connection->peer_pid) +
               " dropped: only WM_COPYDATA comes from another process");
    return false;
  }
  const auto window = WindowTable::Get().FindLocal(connection->window);
  if (!window)
    return false;  // destroyed meanwhile: the sender sees the connection close
  COPYDATASTRUCT cds;
  cds.dwData = static_cast<ULONG_PTR>(request.dw_data);
  cds.cbData = static_cast<DWORD>(request.data.size());
  cds.lpData = request.data.empty() ? nullptr : const_cast<std::uint8_t*>(request.data.data());
  const LRESULT result =
      window->proc(connection->window, WM_COPYDATA, static_cast<WPARAM>(request.wparam),
                   reinterpret_cast<LPARAM>(&cds));
  const auto reply = EncodeCopyDataReply(result);
  // A fresh socket always has room for 8 bytes; a sender that has gone simply misses it.
  (void)::send(connection->fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return true;
}

void ThreadMessageQueue::DropIdleSenders() {
  const long long now = MonotonicMs();
  // Keys grow with time, so the oldest senders come first.
  while (!connections_.empty() &&
         now - connections_.begin()->second->accepted_ms >= kSenderDeadlineMs) {
    LogWarning("window message sender (process " +
               std::to_string(connections_.begin()->second->peer_pid) +
               ") dropped: no whole message within " + std::to_string(kSenderDeadlineMs) + " ms");
    Drop(connections_.begin()->first);
  }
}

void ThreadMessageQueue::ArmIdleSweep() {
  itimerspec timer_spec{};
  if (!connections_.empty()) {
    const long long due = connections_.begin()->second->accepted_ms + kSenderDeadlineMs;
    const long long wait_ms = std::max<long long>(1, due - MonotonicMs());
    timer_spec.it_value.tv_sec = wait_ms / 1000;
    timer_spec.it_value.tv_nsec = (wait_ms % 1000) * 1000000L;
  }
  ::timerfd_settime(idle_sweep_.get(), 0, &timer_spec, nullptr);
}

std::size_t ThreadMessageQueue::DispatchPosted() {
  posted_->ClearWakeUp();
  // Only what was posted before this call: a window procedure that posts again (a pump asking
  // for its next work message) is served by the next call, after the host's loop had its turn.
  std::size_t dispatched = 0;
  for (std::size_t left = posted_->size(); left > 0; --left) {
    const std::optional<PostedMessage> message = posted_->Take();
    if (!message)
      break;
    const auto window = WindowTable::Get().FindLocal(message->window);
    if (!window || window->thread_id != ::gettid())
      continue;  // destroyed since it was posted: the message goes with it
    window->proc(message->window, message->message, message->wparam, message->lparam);
    ++dispatched;
  }
  return dispatched + DispatchPaints();
}

std::size_t ThreadMessageQueue::DispatchPaints() {
  std::size_t dispatched = 0;
  for (HWND handle : posted_->TakePaintRequests()) {
    const auto window = WindowTable::Get().FindLocal(handle);
    if (!window || window->thread_id != ::gettid() || !window->surface.IsInvalid())
      continue;  // destroyed, or painted meanwhile (BeginPaint outside WM_PAINT)
    window->proc(handle, WM_PAINT, 0, 0);
    ++dispatched;
    // A procedure that leaves its window invalid gets WM_PAINT again, as on the platform; on
    // the next call, so the host's loop has its turn in between.
    if (window->surface.IsInvalid() && WindowTable::Get().FindLocal(handle))
      posted_->RequestPaint(handle);
  }
  return dispatched;
}

bool ThreadMessageQueue::DispatchTimer(std::uint64_t key) {
  auto it = timers_.find(key);
  if (it == timers_.end())
    return false;
  std::uint64_t expirations = 0;
  if (::read(it->second.fd.get(), &expirations, sizeof(expirations)) !=
          static_cast<ssize_t>(sizeof(expirations)) ||
      expirations == 0) {
    return false;
  }
  // Periods that passed unserved make one WM_TIMER, as on the platform. The procedure may kill
  // or reset the timer, so nothing of the entry is used after the call.
  const HWND handle = it->second.window;
  const UINT_PTR id = it->second.id;
  const auto window = WindowTable::Get().FindLocal(handle);
  if (!window)
    return false;
  window->proc(handle, WM_TIMER, static_cast<WPARAM>(id), 0);
  return true;
}

std::size_t ThreadMessageQueue::DispatchPending() {
  std::size_t dispatched = 0;
  bool posted_done = false;
  std::vector<std::uint64_t> timers_done;
  epoll_event events[32];
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const int n = ::epoll_wait(epoll_.get(), events, 32, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    bool socket_work = false;
    bool posted_ready = false;
    std::vector<std::uint64_t> due_timers;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == kPostedKey) {
        posted_ready = true;
      } else if (key == kIdleSweepKey) {
        std::uint64_t expirations = 0;
        (void)::read(idle_sweep_.get(), &expirations, sizeof(expirations));
        DropIdleSenders();
        ArmIdleSweep();
      } else if (timers_.count(key)) {
        due_timers.push_back(key);
      } else if (listeners_.count(key)) {
        for (auto& connection : Accept(key)) {
          if (Deliver(std::move(connection)))
            ++dispatched;
        }
        socket_work = true;
      } else {
        socket_work = true;
        if (Read(key))
          ++dispatched;
      }
    }
    // Sent messages go first, then posted ones, then timers; each of the latter once a call.
    if (posted_ready && !posted_done) {
      posted_done = true;
      dispatched += DispatchPosted();
    }
    for (std::uint64_t key : due_timers) {
      if (std::find(timers_done.begin(), timers_done.end(), key) != timers_done.end())
        continue;
      timers_done.push_back(key);
      if (DispatchTimer(key))
        ++dispatched;
    }
    if (!socket_work)
      break;
  }
  return dispatched;
}

std::map<std::uint64_t, ThreadMessageQueue::Timer>::iterator ThreadMessageQueue::FindTimer(
    HWND window,
    UINT_PTR id) {
  return std::find_if(timers_.begin(), timers_.end(), [&](const auto& entry) {
    return entry.second.window == window && entry.second.id == id;
  });
}

bool ThreadMessageQueue::SetTimer(HWND window, UINT_PTR id, UINT period_ms) {
  auto it = FindTimer(window, id);
  if (it != timers_.end()) {
    // Setting it again replaces the period and starts counting anew.
    if (!ArmTimer(it->second.fd.get(), period_ms))
      return false;
    it->second.period_ms = period_ms;
    return true;
  }
  Timer timer;
  timer.fd = ScopedFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  timer.window = window;
  timer.id = id;
  timer.period_ms = period_ms;
  const std::uint64_t key = next_key_++;
  if (!timer.fd.is_valid() || !ArmTimer(timer.fd.get(), period_ms) ||
      !AddToEpoll(epoll_.get(), timer.fd.get(), EPOLLIN, key)) {
    return false;
  }
  timers_.emplace(key, std::move(timer));
  return true;
}

bool ThreadMessageQueue::KillTimer(HWND window, UINT_PTR id) {
  auto it = FindTimer(window, id);
  if (it == timers_.end())
    return false;
  // Closing the timerfd takes it out of the epoll set; an expiry not yet dispatched goes too.
  timers_.erase(it);
  return true;
}

std::optional<UINT> ThreadMessageQueue::TimerPeriod(HWND window, UINT_PTR id) const {
  for (const auto& [key, timer] : timers_) {
    if (timer.window == window && timer.id == id)
      return timer.period_ms;
  }
  return std::nullopt;
}

}  // namespace winstub
