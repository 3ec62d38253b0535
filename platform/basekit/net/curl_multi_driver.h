// Runs libcurl transfers on the IO loop of one thread: libcurl's sockets are watched with the
// loop's descriptor watchers and its time-outs are a loop timer, so transfers need no thread
// of their own and a cancelled one stops at once.
#ifndef NET_CURL_MULTI_DRIVER_H_
#define NET_CURL_MULTI_DRIVER_H_

#include <curl/curl.h>

#include <map>
#include <memory>

#include "base/message_loop/message_loop.h"
#include "base/threading/thread_checker.h"
#include "base/timer/timer.h"

namespace net {

class CurlMultiDriver {
 public:
  // Told on the loop's thread when its transfer ended; the handle has left the driver by then.
  class Transfer {
   public:
    virtual void OnTransferDone(CURLcode result) = 0;

   protected:
    virtual ~Transfer() = default;
  };

  CurlMultiDriver();
  ~CurlMultiDriver();
  CurlMultiDriver(const CurlMultiDriver&) = delete;
  CurlMultiDriver& operator=(const CurlMultiDriver&) = delete;

  bool Add(CURL* easy, Transfer* transfer);
  // Takes a running transfer out without telling it.
  void Remove(CURL* easy);

 private:
  class SocketWatch;

  static int OnSocket(CURL* easy, curl_socket_t fd, int what, void* driver, void* socket_data);
  static int OnTimer(CURLM* multi, long timeout_ms, void* driver);
  void OnSocketReady(curl_socket_t fd, int action);
  void OnTimeout();
  void CheckDone();

  CURLM* multi_;
  std::map<curl_socket_t, std::unique_ptr<SocketWatch>> watches_;
  std::map<CURL*, Transfer*> transfers_;
  base::OneShotTimer<CurlMultiDriver> timer_;
  base::ThreadChecker thread_checker_;
};

}  // namespace net

#endif  // NET_CURL_MULTI_DRIVER_H_
