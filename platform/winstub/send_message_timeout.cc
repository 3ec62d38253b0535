/*
 * Delivers a window message and waits a limited time for the answer. A window of the calling
 * thread has its procedure called directly; for another one the window table gives a socket path,
 * and WM_COPYDATA is sent there as one encoded request answered by a fixed-size reply. Connecting,
 * sending and reading share one deadline and use non-blocking calls, with the waiting done between
 * them. Each failure ends as 0 with the reason in the last error.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/process/peer_credentials.h"
#include "platform/winstub/copy_data_wire.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/unix_socket.h"
#include "platform/winstub/window_api.h"
#include "platform/winstub/window_table.h"

namespace {

// Fails the send with `error`; SendMessageTimeout answers 0 on failure.
LRESULT Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Connects within the deadline; a full backlog (the window's thread is busy) is retried.
winstub::ScopedFd ConnectBefore(const std::string& dir,
                                const std::string& file_name,
                                long long deadline_ms,
                                DWORD* error) {
  for (;;) {
    int err = 0;
    winstub::ScopedFd fd = winstub::ConnectToPath(dir, file_name, &err);
    if (fd.is_valid())
      return fd;
    if (err != EAGAIN) {
      *error = ERROR_INVALID_WINDOW_HANDLE;
      return fd;
    }
    // Checked after an attempt, so even a timeout of 0 tries to connect once.
    if (winstub::MonotonicMs() >= deadline_ms) {
      *error = ERROR_TIMEOUT;
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Sends the whole buffer or returns false. A short send resumes where it stopped: if 60 of 100
// bytes went out, the next call offers the 40 from offset 60. MSG_DONTWAIT leaves all waiting to
// WaitUntilReady, which knows the deadline, and MSG_NOSIGNAL turns a closed peer into an error
// instead of a SIGPIPE that could end the process.
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes, long long deadline_ms) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        winstub::WaitUntilReady(fd, POLLOUT, deadline_ms)) {
      continue;
    }
    return false;
  }
  return true;
}

// 1: answered, 0: the connection closed unanswered, -1: the deadline passed.
int ReadReply(int fd, long long deadline_ms, std::int64_t* result) {
  std::uint8_t reply[winstub::kCopyDataReplySize];
  std::size_t got = 0;
  while (got < sizeof(reply)) {
    const ssize_t n = ::recv(fd, reply + got, sizeof(reply) - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    // End of stream before the last byte counts as unanswered, even if part of the reply came.
    if (n == 0)
      return 0;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return 0;
    if (!winstub::WaitUntilReady(fd, POLLIN, deadline_ms))
      return -1;
  }
  // A reply of full length that does not decode is treated like no answer.
  return winstub::DecodeCopyDataReply(reply, sizeof(reply), result) ? 1 : 0;
}

}  // namespace

LRESULT SendMessageTimeoutW(HWND handle,
                            UINT message,
                            WPARAM wparam,
                            LPARAM lparam,
                            UINT /*flags*/,
                            UINT timeout_ms,
                            PDWORD_PTR result) {
  std::string dir;
  std::string file_name;
  if (const auto local = winstub::WindowTable::Get().FindLocal(handle)) {
    // A window's own thread cannot wait on itself for an answer, so the procedure runs right here.
    // This path takes any message and applies no timeout.
    if (local->thread_id == ::gettid()) {
      const LRESULT answer = local->proc(handle, message, wparam, lparam);
      if (result)
        *result = static_cast<DWORD_PTR>(answer);
      return 1;
    }
    dir = local->dir;
    file_name = local->file_name;
  } else if (const auto remote = winstub::WindowTable::Get().FindRemote(handle)) {
    dir = remote->dir;
    file_name = remote->file_name;
  } else {
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  // Only WM_COPYDATA says what its pointer covers; other messages cannot leave their thread.
  if (message != WM_COPYDATA)
    return Fail(ERROR_NOT_SUPPORTED);
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  // A null lpData is accepted only with cbData 0, which sends an empty payload. The size limit is
  // checked before anything is copied.
  if (!cds || (cds->cbData > 0 && !cds->lpData) || cds->cbData > winstub::kMaxCopyDataBytes) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  winstub::CopyDataRequest request;
  request.message = message;
  request.wparam = wparam;
  request.dw_data = cds->dwData;
  const auto* bytes = static_cast<const std::uint8_t*>(cds->lpData);
  if (cds->cbData > 0)
    request.data.assign(bytes, bytes + cds->cbData);

  // One absolute deadline for all three stages: with a timeout of 100 ms, 30 ms spent connecting
  // leaves 70 for sending and reading.
  const long long deadline = winstub::MonotonicMs() + timeout_ms;
  DWORD error = ERROR_SUCCESS;
  winstub::ScopedFd fd = ConnectBefore(dir, file_name, deadline, &error);
  if (!fd.is_valid())
    return Fail(error);
  // Our bytes go only to a window of this user, whoever made the socket file.
  const auto peer = base::ReadPeerCredentials(fd.get());
  if (!peer || !base::IsTrustedPeer(*peer, ::geteuid()))
    return Fail(ERROR_ACCESS_DENIED);
  if (!SendAll(fd.get(), winstub::EncodeCopyDataRequest(request), deadline)) {
    // SendAll does not say why it stopped, so the clock decides: past the deadline it is a
    // timeout, before it the connection broke.
    return Fail(winstub::MonotonicMs() >= deadline ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
  }
  std::int64_t answer = 0;
  switch (ReadReply(fd.get(), deadline, &answer)) {
    case 1:
      if (result)
        *result = static_cast<DWORD_PTR>(answer);
      return 1;
    case -1:
      return Fail(ERROR_TIMEOUT);
    default:
      return Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
}
