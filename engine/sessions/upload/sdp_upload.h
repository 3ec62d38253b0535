// PUTs a publish session's SDP text to the SDP upload URL, one request at a time on a thread of
// its own, and keeps what the SDP report shows of it. Stopped once, it starts nothing more.
#ifndef ENGINE_SESSIONS_UPLOAD_SDP_UPLOAD_H_
#define ENGINE_SESSIONS_UPLOAD_SDP_UPLOAD_H_

#include <memory>
#include <mutex>
#include <string>

#include "engine/transport/network/async_http_request.h"

namespace avformat {
class SdpInfo;
}

namespace ostrel {

class SDPUpload {
 public:
  SDPUpload();
  // Stops the running request (joining its thread).
  ~SDPUpload();
  SDPUpload(const SDPUpload&) = delete;
  SDPUpload& operator=(const SDPUpload&) = delete;

  // Unless stopped: replaces the previous request (stopping it) by a PUT of `sdp_text` to the
  // upload URL with the user agent, whose end reaches `done` on the request's thread. 0, or -1
  // when stopped or the request could not start.
  int Put(const std::string& sdp_text, AsyncHttpRequest::Callback done);
  // Sets the stopped flag and cancels the running request; no `done` follows.
  void Stop();

  void set_url(const std::string& url);
  std::string url() const;
  void set_user_agent(const std::string& user_agent);
  void set_sdp_info(std::shared_ptr<avformat::SdpInfo> sdp);
  std::shared_ptr<avformat::SdpInfo> sdp_info() const;
  // The figures of the SDP report: the upload's result code (0 after a success) and its answer
  // text (nothing fills it).
  int result() const;
  void set_result(int result);
  std::string http_response() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<avformat::SdpInfo> sdp_;   // guarded by mutex_
  std::string user_agent_;                   // guarded by mutex_
  std::string http_response_;                // guarded by mutex_
  std::string url_;                          // guarded by mutex_
  int result_ = -1;                          // guarded by mutex_
  std::unique_ptr<AsyncHttpRequest> request_;  // guarded by mutex_
  bool stopped_ = false;                     // guarded by mutex_
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_SDP_UPLOAD_H_
