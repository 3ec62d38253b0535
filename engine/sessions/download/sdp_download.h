// Fetches a played stream's SDP text over HTTP for the play session's down thread: Fetch starts
// one GET on a request thread of its own and waits, in 10 ms steps, until the answer is in, the
// fetcher is stopped or the caller's time is up. A good answer is a 2xx whose body is an SDP
// the play session can play: it is parsed into the fetcher's SDP model, which keeps the
// descriptions the session plays (ReadPlayedSdp), the body is kept as text, and the audio
// frame size is taken from its audio description. Any other answer
// is a failed fetch and leaves the last good answer's results as they were.
//
// Threads: Fetch on the down thread, OnResponse on the request's thread, Stop on the host's.
// The request object and the stopped flag are guarded by the request mutex, which the answer's
// thread never takes (Stop joins that thread under it); the results have a mutex of their own.
#ifndef ENGINE_SESSIONS_DOWNLOAD_SDP_DOWNLOAD_H_
#define ENGINE_SESSIONS_DOWNLOAD_SDP_DOWNLOAD_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace avformat {
class SdpInfo;
}

namespace ostrel {

class AsyncHttpRequest;

// The SDP model of an answer's `length` bytes of `body` with what the play session plays: the
// first H.264 video and the first AAC audio description (avformat::IsH264Media, IsAacMedia).
// Only packets of those reach the host, the jitter buffers and the media cache, so any other
// description (other codecs, more streams) is let go as soon as it has been read: the model
// stays as small however many the text holds. An SDP without such media (an empty body, text
// that is no SDP, only other codecs) has no media records and plays nothing.
std::shared_ptr<avformat::SdpInfo> ReadPlayedSdp(const char* body, int length);

class SDPDownload {
 public:
  // Fetch results.
  static constexpr int kFetchOk = 0;
  static constexpr int kFetchFailed = -1;
  // Stopped before or while fetching: nothing was fetched, and it is no failure of the server.
  static constexpr int kFetchStopped = -2;
  // The audio frame size when the SDP names none.
  static constexpr int kDefaultAudioFrameSize = 2048;
  static constexpr int kWaitStepMs = 10;

  SDPDownload();
  // Stops the running request (joining its thread).
  ~SDPDownload();
  SDPDownload(const SDPDownload&) = delete;
  SDPDownload& operator=(const SDPDownload&) = delete;

  // Blocks until the GET of the URL has ended: kFetchOk for a status of 200-299 whose body is a
  // playable SDP, kFetchFailed otherwise, kFetchStopped once Stop was called. `timeout_ms`
  // above 0 and below the request's default bounds the request (connect and total).
  // `out_of_time`, when given, is asked at every wait step: once it says so the request is
  // ended and the fetch fails with status 0, so that the caller's own clock decides when its
  // time is up.
  int Fetch(int timeout_ms = 0, const std::function<bool()>& out_of_time = nullptr);
  // Sets the stopped flag and ends the running request; a waiting Fetch returns.
  void Stop();

  void set_url(const std::string& url);
  std::string url() const;
  void set_user_agent(const std::string& user_agent);

  // The status of the last answer (0 when the transfer failed; a 2xx whose body was no playable
  // SDP keeps its status, and the fetch still failed).
  int last_status() const { return last_status_.load(); }
  // The SDP text and model of the last good answer.
  std::string sdp_text() const;
  std::shared_ptr<avformat::SdpInfo> sdp_info() const;
  // The audio description's "constantDuration" (2048 until an SDP names one).
  int audio_frame_size() const { return audio_frame_size_.load(); }

 private:
  void OnResponse(int http_status, const char* body, int length);

  std::mutex request_mutex_;
  std::unique_ptr<AsyncHttpRequest> request_;  // guarded by request_mutex_
  std::atomic<bool> stopped_{false};           // written under request_mutex_
  std::atomic<bool> done_{false};
  // Set with done_ when the answer was a 2xx with a playable SDP.
  std::atomic<bool> taken_{false};

  mutable std::mutex result_mutex_;
  std::string url_;                         // guarded by result_mutex_
  std::string user_agent_;                  // guarded by result_mutex_
  std::string sdp_text_;                    // guarded by result_mutex_
  std::shared_ptr<avformat::SdpInfo> sdp_;  // guarded by result_mutex_
  std::atomic<int> last_status_{0};
  std::atomic<int> audio_frame_size_{kDefaultAudioFrameSize};
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_SDP_DOWNLOAD_H_
