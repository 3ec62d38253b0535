// One HTTP GET on the service's IO thread ("Broadcast_IOThread"), whose status code and body
// are posted to the caller's loop. A client serves exactly one request and keeps itself alive
// until it has reported.
//
//   media::HttpClient::Param param;
//   param.url = GURL(url);
//   param.listener_loop = base::MessageLoopProxy::current();
//   param.callback = base::Bind(&Resolver::OnAnswer, resolver);  // (int status, std::string)
//   media::HttpClient::Start(param);
//
// The status is the response's HTTP status, or -1 when no complete response arrived (no
// connection, a body larger than the kit's 1 MiB bound, a server that went silent).
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_HTTP_CLIENT_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_HTTP_CLIENT_H_

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "net/io_buffer.h"
#include "net/url_request.h"
#include "url/gurl.h"

namespace media {

class HttpClient : public base::RefCountedThreadSafe<HttpClient>,
                   public net::URLRequest::Delegate {
 public:
  using ResultCallback = base::Callback<void(int, std::string)>;

  struct Param {
    Param();
    Param(const Param& other);
    ~Param();

    GURL url;
    std::string method = "GET";
    scoped_refptr<base::MessageLoopProxy> listener_loop;  // required
    ResultCallback callback;
  };

  static constexpr int kReadBufferSize = 4096;
  static constexpr int kNoResponse = -1;

  // Any thread: the request starts on the IO thread. False when that thread is not there
  // (the callback then never runs).
  static bool Start(const Param& param);

 private:
  friend class base::RefCountedThreadSafe<HttpClient>;

  explicit HttpClient(const Param& param);
  ~HttpClient() override;

  static void CreateOnIOThread(const Param& param);
  void Begin();

  // net::URLRequest::Delegate:
  void OnResponseStarted(net::URLRequest* request) override;
  void OnReadCompleted(net::URLRequest* request, int bytes_read) override;

  // Reads while reads answer at once; false when a read is pending.
  bool ReadAvailable();
  void OnResponseCompleted();
  // Drops the request and the self reference, after the delegate call that ended it.
  void Finish();

  const Param param_;
  scoped_refptr<net::IOBufferWithSize> read_buffer_;
  std::string response_;
  std::unique_ptr<net::URLRequest> request_;
  // Held from the start until the result is posted.
  scoped_refptr<HttpClient> self_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_HTTP_CLIENT_H_
