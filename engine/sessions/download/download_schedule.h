// What the play session needs of its schedule: the live-API request that names the media
// server, the SDP URL and the stream id of an alias, and the result it leaves behind. The
// session owns one for its whole life; MakeDownloadSchedule builds the live-API one, and tests
// may hand the session a scripted one instead.
//
// Threads: Start runs on its caller's thread (the session's Init, its reconnect on the down
// thread, or the worker thread of the previous answer); `done` runs on the worker thread of the
// answer, after the result has been written. StopRequest ends the running request and waits
// for its worker.
#ifndef ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_SCHEDULE_H_
#define ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_SCHEDULE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/transport/sdk/session_info.h"
#include "json/value.h"

namespace ostrel {

// The media server of a play, as the schedule found it or the host set it.
struct DownloadServerInfo {
  // "Success" after a good answer; "Unkown" or the server's code after a failed one.
  std::string status;
  std::string token;  // the play token the media server expects
  std::string sdp_url;
  std::string ip;
  uint16_t tcp_port = 0;
  uint16_t udp_port = 0;
};

// The schedule status that the session retries until its connect time-out.
inline constexpr char kScheduleStatusUnknown[] = "Unkown";
// The schedule status after which every reconnect try waits 10 s.
inline constexpr char kScheduleStatusStreamExpired[] = "StreamExpired";

class DownloadSchedule {
 public:
  using DoneCallback = std::function<void()>;

  virtual ~DownloadSchedule() = default;

  virtual int SetHost(const char* host) = 0;
  virtual void SetAppId(const std::string& app_id) = 0;
  // 0, or -1 when the schedule cannot run at all.
  virtual int Init(const std::string& app_id, const std::string& alias,
                   const std::string& app_name, const std::string& token,
                   const std::string& extra) = 0;
  // Starts one request (or, with scheduling off, answers at once with the preset result) whose
  // end calls `done`. `timeout_ms` above 0 bounds the request.
  virtual int Start(DoneCallback done, int timeout_ms) = 0;
  // Ends the running request and waits for its worker; no `done` follows for it.
  virtual void StopRequest() = 0;
  virtual void SetStateCallback(SessionStateCallback callback, void* user) = 0;

  virtual DownloadServerInfo result() const = 0;
  virtual void set_result(const DownloadServerInfo& result) = 0;
  virtual void set_sdp_url(const std::string& url) = 0;
  virtual void set_token(const std::string& token) = 0;
  virtual SessionInfo session_info() const = 0;
  virtual void GetReport(Json::Value* out) = 0;
  virtual bool scheduling_enabled() const = 0;
  virtual void set_scheduling_enabled(bool enabled) = 0;
  virtual void set_qapi_version(int version) = 0;
};

// The live-API schedule, with scheduling on or off.
std::unique_ptr<DownloadSchedule> MakeDownloadSchedule(bool enable_schedule);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_SCHEDULE_H_
