/*
 * Keeps a descriptor in a move-only object, where -1 means none and a move leaves -1 behind, so
 * the moved-from destructor closes nothing.
 */
#ifndef PLATFORM_WINSTUB_SCOPED_FD_H_
#define PLATFORM_WINSTUB_SCOPED_FD_H_

#include <unistd.h>

#include <utility>

namespace winstub {

// Owns one file descriptor and closes it when it goes.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other)
      reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() { reset(); }

  int get() const { return fd_; }
  bool is_valid() const { return fd_ >= 0; }
  // The caller must close the result; the destructor no longer will.
  int release() { return std::exchange(fd_, -1); }
  // `fd` must not be the descriptor already held, which is closed before the new number is stored.
  void reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_SCOPED_FD_H_
