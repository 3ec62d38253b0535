// Runs the loopback HTTP peer (http_peer.py) as a child process of a test, scripts its answers
// and reads back what it received. A test suite starts one peer in SetUpTestSuite and stops it
// in TearDownTestSuite; Reset() between cases forgets requests and scripts.
#ifndef TESTING_HTTP_PEER_HTTP_PEER_CLIENT_H_
#define TESTING_HTTP_PEER_HTTP_PEER_CLIENT_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvetil::http_peer {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A route is a method ("*" for any) and a prefix of the request target (path and query as the
// client wrote them, so "/Play?Action=Schedule" matches the play schedule request).
struct Route {
  const char* method;
  const char* prefix;
};

// The engine's services as the peer names them (its /__peer/routes lists the same).
inline constexpr Route kPlayScheduleRoute{"GET", "/Play?Action=Schedule"};
inline constexpr Route kUploadScheduleRoute{"GET", "/Upload?Action=Schedule"};
inline constexpr Route kGetUploadUrlRoute{"GET", "/v1/get_upload_url"};
inline constexpr Route kUploadAddressRoute{"GET", "/upload_address"};
// The private publisher's upload-address request.
inline constexpr Route kUploadDispatchRoute{"GET", "/Upload?Version=2.0"};
inline constexpr Route kSdpUploadRoute{"PUT", "/sdp/"};
inline constexpr Route kSdpFetchRoute{"GET", "/sdp/"};
inline constexpr Route kLogControlRoute{"GET", "/log_control/v1/request_log_level/client"};
inline constexpr Route kReportRoute{"POST", "/v1/log/sdk/"};
inline constexpr Route kLogUploadRoute{"PUT", "/v1/upload_file"};
// The service's statistics uploads.
inline constexpr Route kStatsFlvStartRoute{"POST", "/v1/log/app/upload/flv/start"};
inline constexpr Route kStatsFlvReportRoute{"POST", "/v1/log/app/upload/flv/report"};
inline constexpr Route kStatsRtpStartRoute{"POST", "/v1/log/app/upload/rtp/start"};
inline constexpr Route kStatsRtpReportRoute{"POST", "/v1/log/app/upload/rtp/report"};
inline constexpr Route kEncoderReportRoute{"POST", "/v1/log/sdk/upload/rtp/windows_encoder"};

struct Answer {
  enum class Action {
    kAnswer,  // status, headers and body after delay_ms
    kHold,    // no answer; the connection stays open hold_ms (or until Reset), then closes
    kClose,   // the connection closes at once without an answer
    kCut,     // the whole body's Content-Length, only its first cut_after bytes, then closed
    kStream,  // a chunked body of stream_bytes filler bytes, made as it is sent
  };

  static Answer Status(int status, std::string body = std::string());
  static Answer Hold(int hold_ms);
  static Answer Close();
  static Answer Cut(int status, std::string body, int cut_after);
  static Answer Stream(int status, int64_t stream_bytes);

  Action action = Action::kAnswer;
  int status = 200;
  std::string body;  // any bytes
  HeaderList headers;
  int delay_ms = 0;
  int hold_ms = 10000;
  int cut_after = 0;
  int64_t stream_bytes = 0;
};

struct RecordedRequest {
  // The first value of the header `name` (compared without case), if it came.
  std::optional<std::string> Header(const std::string& name) const;

  int seq = 0;
  std::string method;
  std::string target;  // as on the request line: origin-form, or absolute-form via the proxy
  std::string path;
  std::string query;  // raw, without the '?'
  std::string http_version;
  HeaderList headers;  // in arrival order
  std::string body;
  double arrival_time = 0;  // seconds since 1970, the peer's wall clock: to line up with logs
  // Seconds on the machine's monotonic clock (std::chrono::steady_clock's), which the wall
  // clock's steps do not move: for intervals.
  double arrival_monotonic = 0;
  bool via_proxy = false;
  int client_port = 0;
  // Numbers the TCP connections the peer accepted, from 1; requests on one connection share it.
  int connection = 0;
};

class HttpPeer {
 public:
  // Every exchange with the peer and every wait for it gives up after this long.
  static constexpr int kControlTimeoutMs = 20000;

  HttpPeer() = default;
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // Starts python3 with the peer script (and its proxy port) and learns the ports. False, with
  // the reason in `error`, when the peer did not come up.
  bool Start(std::string* error = nullptr);
  // Ends the peer: SIGTERM, a bounded wait, then SIGKILL.
  void Stop();
  bool running() const { return pid_ > 0; }

  uint16_t port() const { return port_; }
  uint16_t proxy_port() const { return proxy_port_; }
  // "http://127.0.0.1:PORT" followed by `target`.
  std::string Url(const std::string& target = std::string()) const;

  // Appends answers to the route's queue (each used once, in order).
  bool Queue(const Route& route, const Answer& answer);
  bool Queue(const Route& route, const std::vector<Answer>& answers);
  // The answer used whenever the route's queue is empty.
  bool SetDefault(const Route& route, const Answer& answer);
  // Forgets requests and scripts and ends held connections.
  bool Reset();

  // Every request recorded after the one numbered `since`. With `at_least` > 0 the peer waits
  // (at most `timeout_ms`) until that many are there. nullopt when the peer could not be asked.
  std::optional<std::vector<RecordedRequest>> Requests(int since = 0, int at_least = 0,
                                                       int timeout_ms = 0);
  // The named routes the peer itself knows, as name -> route text "METHOD PREFIX".
  std::optional<std::vector<std::pair<std::string, std::string>>> ServiceRoutes();

 private:
  // One exchange with the control API; the HTTP status, or -1 with nothing received.
  int Control(const std::string& method, const std::string& path, const std::string& body,
              std::string* response, long timeout_ms);
  bool Script(const std::string& json);

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  uint16_t proxy_port_ = 0;
};

}  // namespace sorvetil::http_peer

#endif  // TESTING_HTTP_PEER_HTTP_PEER_CLIENT_H_
