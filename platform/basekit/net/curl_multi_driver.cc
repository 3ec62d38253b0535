/*
 * Connects libcurl's event interface to the message loop. libcurl calls OnSocket and OnTimer to
 * say which descriptors and what time-out it waits for; the loop later reports back through
 * OnSocketReady and OnTimeout, which hand the event to curl_multi_socket_action. Both then run
 * CheckDone, which takes finished handles out and tells their transfers. Transfers are held as
 * plain pointers, so an owner must call Remove before it goes away.
 */
#include "net/curl_multi_driver.h"

#include "base/location.h"
#include "base/logging.h"

namespace net {

class CurlMultiDriver::SocketWatch : public base::MessageLoopForIO::Watcher {
 public:
  SocketWatch(CurlMultiDriver* driver, curl_socket_t fd) : driver_(driver), fd_(fd) {}

  void Watch(int what) {
    // The old registration is dropped first because libcurl may change its interest in the same
    // descriptor. CURL_POLL_INOUT sets both bits, while CURL_POLL_NONE leaves mode at 0 and the
    // descriptor unwatched.
    watcher_.StopWatchingFileDescriptor();
    int mode = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) mode |= MessageLoopForIO::WATCH_READ;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) mode |= MessageLoopForIO::WATCH_WRITE;
    if (mode)
      MessageLoopForIO::current()->WatchFileDescriptor(
          fd_, true, static_cast<MessageLoopForIO::Mode>(mode), &watcher_, this);
  }

 private:
  void OnFileCanReadWithoutBlocking(int) override { driver_->OnSocketReady(fd_, CURL_CSELECT_IN); }
  void OnFileCanWriteWithoutBlocking(int) override {
    driver_->OnSocketReady(fd_, CURL_CSELECT_OUT);
  }

  CurlMultiDriver* driver_;
  curl_socket_t fd_;
  base::MessageLoopForIO::FileDescriptorWatcher watcher_;
};

CurlMultiDriver::CurlMultiDriver() : multi_(curl_multi_init()) {
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMultiDriver::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMultiDriver::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

CurlMultiDriver::~CurlMultiDriver() {
  // Handles leave while watches_ still exists, since removing one can make libcurl call OnSocket.
  // Transfers still running are not told.
  for (auto& [easy, transfer] : transfers_) curl_multi_remove_handle(multi_, easy);
  transfers_.clear();
  watches_.clear();
  curl_multi_cleanup(multi_);
}

bool CurlMultiDriver::Add(CURL* easy, Transfer* transfer) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Adding a handle makes libcurl set a time-out through OnTimer, so the transfer starts from the
  // loop and not inside this call.
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
  transfers_[easy] = transfer;
  return true;
}

void CurlMultiDriver::Remove(CURL* easy) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (transfers_.erase(easy)) curl_multi_remove_handle(multi_, easy);
}

int CurlMultiDriver::OnSocket(CURL*, curl_socket_t fd, int what, void* data, void*) {
  auto* self = static_cast<CurlMultiDriver*>(data);
  if (what == CURL_POLL_REMOVE) {
    self->watches_.erase(fd);
    return 0;
  }
  // A descriptor seen for the first time gets an empty slot here, filled below; later calls reuse
  // its watch.
  std::unique_ptr<SocketWatch>& watch = self->watches_[fd];
  if (!watch) watch = std::make_unique<SocketWatch>(self, fd);
  watch->Watch(what);
  return 0;
}

int CurlMultiDriver::OnTimer(CURLM*, long timeout_ms, void* data) {
  auto* self = static_cast<CurlMultiDriver*>(data);
  if (timeout_ms < 0) {
    self->timer_.Stop();
  } else {
    // Even a time-out of 0 runs from the loop: libcurl must not be re-entered from here.
    self->timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("net::CurlMultiDriver::OnTimer"),
                       base::TimeDelta::FromMilliseconds(timeout_ms), self,
                       &CurlMultiDriver::OnTimeout);
  }
  return 0;
}

void CurlMultiDriver::OnSocketReady(curl_socket_t fd, int action) {
  int running = 0;
  curl_multi_socket_action(multi_, fd, action, &running);
  CheckDone();
}

void CurlMultiDriver::OnTimeout() {
  int running = 0;
  curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  CheckDone();
}

void CurlMultiDriver::CheckDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Handle and result are copied out now because curl_multi_remove_handle invalidates the
    // message.
    CURL* easy = message->easy_handle;
    CURLcode result = message->data.result;
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) continue;
    Transfer* transfer = found->second;
    // The entry goes before the callback, so a Remove made from OnTransferDone finds nothing and
    // does nothing.
    transfers_.erase(found);
    curl_multi_remove_handle(multi_, easy);
    transfer->OnTransferDone(result);
  }
}

}  // namespace net
