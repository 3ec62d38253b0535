/*
 * Implements a mutex that can be shared by name between processes, using a lock file in the
 * runtime directory. Open returns the object this process already has for the name, or opens the
 * file and takes a one-byte presence lock that shows others the name is in use. Ownership is
 * settled in two stages: Wait first claims owner_ among this process's threads, then takes flock
 * against other processes, and Release undoes both. A mutex without a name has no file and works
 * within the process only.
 */
#include "platform/winstub/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "base/files/runtime_directory.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/object_name.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/unix_socket.h"

namespace winstub {
namespace {

// Held from lookup to insertion in Open, so two threads opening one name get the same object.
std::mutex g_open_lock;
// The mutexes of this process by name, so that two handles of one thread share ownership.
std::map<std::string, std::weak_ptr<NamedMutex>>& OpenMutexes() {  // guarded by g_open_lock
  static auto* mutexes = new std::map<std::string, std::weak_ptr<NamedMutex>>();
  return *mutexes;
}

// Open file description locks belong to the open file and not to the process, so they last until
// the descriptor and its duplicates are closed.
bool SetPresenceLock(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// "Local\A" and "A" name the same mutex; other prefixes stay part of the name.
std::string StripLocalPrefix(const std::string& name) {
  static const std::string kLocal = "Local\\";
  return name.compare(0, kLocal.size(), kLocal) == 0 ? name.substr(kLocal.size()) : name;
}

}  // namespace

std::string NamedMutex::LockFileName(const std::string& name_utf8) {
  return "mutex." + EncodeObjectName(StripLocalPrefix(name_utf8)) + ".lock";
}

std::shared_ptr<NamedMutex> NamedMutex::Open(const std::string& name_utf8, bool* existed) {
  *existed = false;
  if (name_utf8.empty())
    return std::make_shared<NamedMutex>(ScopedFd());
  const std::string key = StripLocalPrefix(name_utf8);
  std::lock_guard<std::mutex> hold(g_open_lock);
  // The map holds weak references, so an entry whose last handle is gone fails to lock and the
  // file is opened anew.
  if (auto known = OpenMutexes()[key].lock()) {
    *existed = true;
    return known;
  }
  const std::string dir = base::EnsureRuntimeDirectory();
  if (dir.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::string path = dir + "/" + LockFileName(name_utf8);
  ScopedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct stat st;
  // Only a regular file owned by this user is accepted, and O_NOFOLLOW refuses a symbolic link in
  // its place.
  if (!fd.is_valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Whoever gets the write lock is the first opener anywhere; it then turns it into a read lock
  // (atomically), and everyone after it only gets the read lock.
  if (SetPresenceLock(fd.get(), F_WRLCK, false)) {
    SetPresenceLock(fd.get(), F_RDLCK, false);
  } else {
    *existed = true;
    // This one waits, because the first opener may still hold its write lock for a moment before
    // turning it into a read lock.
    if (!SetPresenceLock(fd.get(), F_RDLCK, true)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  auto mutex = std::make_shared<NamedMutex>(std::move(fd));
  OpenMutexes()[key] = mutex;
  return mutex;
}

NamedMutex::NamedMutex(ScopedFd lock_file) : lock_file_(std::move(lock_file)) {}

NamedMutex::~NamedMutex() = default;

// Called with owner_ claimed but lock_ released. The threads share one descriptor, and flock does
// not exclude them from each other; the claim does.
bool NamedMutex::LockFile(DWORD timeout_ms) {
  if (!lock_file_.is_valid())
    return true;
  if (timeout_ms == INFINITE) {
    int rc;
    do {
      rc = ::flock(lock_file_.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  // flock has no time-out: poll it, backing off up to 10 ms between tries.
  const long long deadline = MonotonicMs() + timeout_ms;
  int pause_ms = 1;
  for (;;) {
    if (::flock(lock_file_.get(), LOCK_EX | LOCK_NB) == 0)
      return true;
    if (errno != EWOULDBLOCK && errno != EINTR)
      return false;
    if (MonotonicMs() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    pause_ms = pause_ms < 10 ? pause_ms * 2 : 10;
  }
}

DWORD NamedMutex::Wait(DWORD timeout_ms) {
  const pid_t me = ::gettid();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> hold(lock_);
  // The owner may wait again without blocking, but each successful Wait needs its own Release: two
  // waits bring count_ to 2, and only the second Release frees the mutex.
  if (owner_ == me) {
    ++count_;
    return WAIT_OBJECT_0;
  }
  while (owner_ != 0) {
    if (timeout_ms == INFINITE) {
      released_.wait(hold);
    } else if (released_.wait_until(hold, deadline) == std::cv_status::timeout && owner_ != 0) {
      return WAIT_TIMEOUT;
    }
  }
  owner_ = me;  // claimed against the other threads; now against the other processes
  // Waiting for another process may take long, so lock_ is let go and other threads can still run
  // into their own time-outs.
  hold.unlock();
  long long left = INFINITE;
  if (timeout_ms != INFINITE) {
    // Both stages share one time-out: of 100 ms, 30 spent waiting for a thread leave 70 for the
    // file. At 0 the file lock is still tried once.
    left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
               .count();
    if (left < 0)
      left = 0;
  }
  const bool locked = LockFile(static_cast<DWORD>(left));
  hold.lock();
  if (!locked) {
    // Gives the claim back so that another waiting thread can try.
    owner_ = 0;
    released_.notify_one();
    return WAIT_TIMEOUT;
  }
  count_ = 1;
  return WAIT_OBJECT_0;
}

bool NamedMutex::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  if (owner_ != ::gettid() || count_ == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  if (--count_ == 0) {
    // The file is unlocked while lock_ is held. Otherwise the next thread could take flock on the
    // shared descriptor first and lose it to this unlock.
    if (lock_file_.is_valid())
      ::flock(lock_file_.get(), LOCK_UN);
    owner_ = 0;
    released_.notify_one();
  }
  return true;
}

}  // namespace winstub
