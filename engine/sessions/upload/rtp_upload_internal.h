// The publish session: the object behind one ostrel::RTPUpload. It asks the upload schedule
// where to publish, uploads the stream's SDP, connects to the media server over UDP or TCP,
// sends the publish request until the server accepts it and then lives: the host's RTP packets
// go out through SendRTP, the server's RTCP comes in, and every failure leads to a reconnect
// that may switch between UDP and TCP. Progress reaches the host as events 100 to 104 on an
// event thread of the session's own, through the process-wide upload state callback.
//
// Threads: the host's (Init, SetSessionDescription, SendRTP, Stop, getters and setters), the
// upload thread (the session loop, one pass every 10 ms), the event thread, and the request
// threads of the schedule, the SDP upload and the log-level request. The state, the event state
// and the flags are atomics; server data, the SDP text, the transport and the media cache are
// guarded by the session mutex; the report object by the report mutex. No host callback runs
// under a session mutex, so the host may call Stop from inside its event callback.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_INTERNAL_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_INTERNAL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/common/session_loop_waiter.h"
#include "engine/sessions/common/session_timing.h"
#include "engine/sessions/upload/counter_report_pacer.h"
#include "engine/sessions/upload/network_proto.h"
#include "engine/sessions/upload/rtp_upload_report.h"
#include "engine/sessions/upload/rtp_upload_schedule_types.h"
#include "engine/sessions/upload/schedule_retry.h"
#include "engine/sessions/upload/send_sequence_check.h"
#include "engine/sessions/upload/sender_report.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/sdk/base_sdk_internal.h"
#include "engine/transport/sdk/sdk_interface.h"
#include "engine/transport/util/time_utils.h"

namespace avformat {
class Clock;
}

namespace media_manager {
class RTPMediaCache;
}

namespace network {
class BaseNetworkChannel;
}

namespace ostrel {

class BaseException;
class DataBuffer;
class RTPSendTrans;
class RTPUpload;
class RTPUploadSchedule;
class SDPUpload;
class SessionEventQueue;

// Where the session is. The loop reads it once per pass; other threads move it on.
enum UploadState : int {
  kUploadStateCreated = 1,
  kUploadStateScheduled = 7,      // the schedule gave an SDP upload URL; waiting for the SSRCs
  kUploadStateSdpUploading = 8,
  kUploadStateSdpUploaded = 9,    // next: set up a channel
  kUploadStateChannelSetUp = 10,  // next: wait until connected
  kUploadStateConnected = 11,     // next: send the publish request
  kUploadStateRequestSent = 13,   // next: wait for the answer
  kUploadStateLiving = 14,        // accepted: packets may be sent
  kUploadStateReconnecting = 15,  // 1 s wait, then a new SDP upload
  kUploadStateStopping = 16,
  kUploadStateStopped = 17,
};

// Events raised to the host.
enum UploadEvent : unsigned {
  kUploadEventConnecting = 100,
  kUploadEventLiving = 101,
  kUploadEventReconnecting = 102,
  kUploadEventReliving = 103,
  kUploadEventError = 104,
};

class RTPUploadInternal : public BaseSDKInternal {
 public:
  // SendRTP results.
  static constexpr int kSendRtpOk = 0;              // sent, or dropped on purpose
  static constexpr int kSendRtpReconnecting = 1;
  static constexpr int kSendRtpNotReady = -3;        // not connected, stopping, transport dead
  static constexpr int kSendRtpStopped = -4;
  static constexpr int kSendRtpFailed = -209;        // encoding or socket failure

  static constexpr int kBufferSize = 65536;
  static constexpr int64_t kLoopPassMs = 10;
  // While nothing is due the loop waits for its next timer, for the media server or for the
  // host, but at least once in this long: a host that writes the transport configuration record
  // directly (the report interval and the alive time move the timers) is heard within it,
  // which is one report interval of the defaults.
  static constexpr int64_t kLongestIdleWaitMs = 1000;
  // How long a reconnect waits before its new SDP upload: one wait, which a stop ends.
  static constexpr int64_t kReconnectWaitMs = 1000;
  static constexpr int64_t kUdpRequestResendMs = 1000;
  static constexpr int kDefaultConnectTimeoutSeconds = 10;
  static constexpr int kDefaultReconnectTimeoutSeconds = 30;
  static constexpr int64_t kDefaultCounterIntervalMs = 5000;
  static constexpr uint32_t kDefaultAudioParam = 2048;
  // Video packets whose sequence number is a multiple of this carry the wall-clock stamp.
  static constexpr uint16_t kWallClockStampPeriod = 200;

  // `owner` is the facade (not used by the session itself). `timing` without a clock means the
  // process-wide clock; tests pass their own, which the session and its transports then read,
  // and may pass the pause between the loop's passes. Starts the upload and the event thread.
  explicit RTPUploadInternal(RTPUpload* owner, SessionTiming timing = SessionTiming());
  ~RTPUploadInternal() override;
  RTPUploadInternal(const RTPUploadInternal&) = delete;
  RTPUploadInternal& operator=(const RTPUploadInternal&) = delete;

  // Starts the schedule and raises event 100. 0, -1 for an alias that is not made of letters,
  // digits and '_', otherwise the schedule's start result. Texts may be null (taken as empty).
  int Init(const char* app_id, const char* alias, const char* upload_token, const char* extra);
  // Generates and uploads the SDP once the schedule has answered and both SSRCs are non-zero;
  // before that only keeps the SSRCs. 0, or -1 when no SDP could be generated. Calls are
  // serialised, so the schedule's answer and the host cannot set up two transports at once.
  int SetSessionDescription(uint32_t audio_ssrc, uint32_t video_ssrc);
  // Ends the loop, joins it and says BYE. Always 0; later calls return at once. May be called
  // from the host's event callback.
  int Stop();

  // Sends one RTP packet as the packetizer writes it. May write the wall-clock stamp into
  // bytes 24-27, so the caller hands over a writable copy. Results: the kSendRtp* values; a
  // packet longer than a media cache slot (2048 bytes), which could not be re-sent whole, is
  // refused with kSendRtpFailed.
  int SendRTP(uint8_t* packet, uint16_t length);
  // The statistics record, refreshed by the call; owned by the session.
  const SenderReport* GetSenderReport();
  // The send transport's current estimate; zeros without a transport.
  void GetVideoEstimate(uint32_t* bitrate, uint8_t* fraction_lost, int64_t* rtt_ms);

  // The remote log-level answer (runs on the request's thread).
  void OnLogLevelResponse(int http_status, const char* body, int length) override;

  // Queues an event for the event thread; an empty or null text travels as none.
  void PostEvent(uint32_t code, const char* text);

  // Reports (bodies built by the report code); called by the session at its milestones.
  virtual void SendSDPReport(const BaseException* error, TimeOfDay sdp_send_time);
  virtual void SendReceiverBeginConnectReport(const BaseException* error);
  virtual void SendStopEventReport(const BaseException* error);
  virtual void SendCounterReport();
  virtual void SendFirstPacketReport(int ignored, TimeOfDay sdp_report_time);
  virtual void SendTimeCostReport();
  virtual void SendConfigReport(bool from_log_control);
  void SendReconnectReport();

  // ---- Settings and figures for the facade and the reports ----

  // The state number (see UploadState).
  int state() const { return state_.load(); }
  // The last event raised (100 to 104).
  unsigned event_state() const { return event_state_.load(); }
  RTPUploadSchedule* schedule() const { return schedule_.get(); }
  rtcUploadConfig* config() { return &config_; }
  const rtcUploadConfig* config() const { return &config_; }
  avformat::Clock* clock() const { return clock_; }

  // Server data: copied from the schedule's answer; the facade may set it by hand.
  UploadServerInfo server_info() const;
  void set_receiver_ip(const std::string& ip);
  void set_receiver_sdp_url(const std::string& url);
  void set_receiver_udp_port(uint16_t port);
  void set_receiver_tcp_port(uint16_t port);
  void set_receiver_http_port(uint16_t port);
  void set_upload_token(const std::string& token);

  // The protocol of the next connection (1 TCP, 2 UDP, other AUTO).
  int network_proto() const { return network_proto_.load(); }
  void set_network_proto(int proto) { network_proto_.store(proto); }
  int network_changed() const { return network_changed_.load(); }
  // Sets the network-changed flag; returns `value`.
  int SetInitNetworkChange(int value);
  // The host's network changed: flag 1, reconnect count 0, state 15, so the session reconnects.
  int SetNetworkChanged();

  void SetOnTimeOutSecond(int connect_seconds, int reconnect_seconds);
  int connect_timeout_seconds() const { return connect_timeout_s_.load(); }
  int reconnect_timeout_seconds() const { return reconnect_timeout_s_.load(); }
  // Period of the counter report while living; 0 or negative switches it off.
  void SetReportIntervalMs(int64_t interval_ms);
  int64_t report_interval_ms() const { return counter_interval_ms_.load(); }
  // Given to the send transport at once, or when it is created.
  void SetVideoExpectBitrate(uint32_t bitrate);
  uint32_t expected_bitrate() const { return expected_bitrate_.load(); }
  // The audio constant duration the SDP announces (2048 unless set).
  void SetAudioParam(uint32_t value) { audio_param_.store(value); }
  // Artificial loss for every channel opened from now on and for the current one.
  void DebugLost(unsigned send_percent, unsigned receive_percent);

  // Set by the remote log-level answer.
  int upload_fps_min() const { return upload_fps_min_.load(); }
  int upload_mtu_size() const { return upload_mtu_size_.load(); }

  int reconnect_count() const { return reconnect_count_.load(); }
  // ms from the first SDP upload to the first acceptance; -1 before.
  int connected_time_ms() const { return connected_time_ms_.load(); }
  // Bitrate of the last GetVideoEstimate.
  uint32_t last_estimate() const { return last_estimate_.load(); }
  // Wall-clock ms at Init and at the SDP generation; clock ms of the SDP generation (-1 before).
  int64_t init_wall_ms() const { return init_wall_ms_.load(); }
  int64_t sdp_wall_ms() const { return sdp_wall_ms_.load(); }
  int64_t sdp_start_ms() const { return sdp_start_ms_.load(); }
  // The SDP last generated (empty before).
  std::string sdp_text() const;
  SDPUpload* sdp_uploader() const { return sdp_uploader_.get(); }
  // The current send transport (null before the SDP was generated).
  std::shared_ptr<RTPSendTrans> send_transport() const;
  std::shared_ptr<media_manager::RTPMediaCache> media_cache() const;

  // Passes the loop has made.
  int64_t loop_passes() const { return loop_passes_.load(); }

  // The reports, with the session's report object and milestones (locked inside).
  RTPUploadReport* upload_report() { return &upload_report_; }
  // The session as the reports see it now.
  UploadReportContext ReportContext() const;

 private:
  // Runs on the schedule's request thread once it ends.
  void OnScheduleDone();
  // The connect time-out's plan for the schedule's requests, from Init on.
  ScheduleRetry ScheduleRetryNow() const;
  // The upload thread, in state 1: asks the schedule again once the time OnScheduleDone set
  // for it has come.
  void AskScheduleAgainWhenDue();
  // Runs on the SDP upload's request thread.
  void OnSdpPutDone(int http_status, const char* body, int length);

  // The session loop and its steps (upload thread).
  void UploadThreadMain();
  void RunPass();
  // Between two passes: the fixed pause, or, where the state lets the loop sit idle, a wait
  // until the next timer is due or something arrives.
  void WaitForNextPass();
  // How long the loop may wait before its next pass, from the state's timers; kLoopPassMs
  // where it keeps the fixed pace.
  int64_t IdleWaitMs(int state, int64_t now_ms);
  // After a packet of the host's: wakes the waiting loop when the packet brought one of the
  // transport's timers forward (a new session, media after a pause).
  void WakeLoopIfDueSooner(RTPSendTrans* transport);
  void SetupChannel();
  void CheckConnected();
  void SendUploadRequest();
  void HandleUploadResponse();
  void ReceiveLoop();
  void ReconnectWait();
  void Reconnect();
  void CheckTimeout();
  void OnControlPacket(DataBuffer* buffer);
  // The accepted publish request (first time or after a reconnect).
  void OnUploadAccepted();
  void ReportLoopException(const BaseException& error);
  void RequestLogLevelNow();

  // The state moves from `from` to `to` only when it still is `from`; false otherwise. Used
  // where another thread may have moved it meanwhile (Stop, SetNetworkChanged).
  bool MoveState(int from, int to);
  // Sets the state unless Stop has begun.
  void SetStateUnlessStopping(int to);

  std::shared_ptr<network::BaseNetworkChannel> channel() const;
  SessionInfo identity() const;
  void WriteAliasFile(const std::string& alias);

  [[maybe_unused]] RTPUpload* const owner_;
  avformat::Clock* const clock_;
  const SessionTiming timing_;

  std::atomic<int> state_{kUploadStateCreated};
  std::atomic<unsigned> event_state_{kUploadEventConnecting};
  std::atomic<int> network_proto_{kNetworkProtoUdp};
  std::atomic<int> network_changed_{1};
  std::atomic<uint32_t> last_estimate_{0};
  std::atomic<int> upload_mtu_size_{1200};
  std::atomic<int> upload_fps_min_{3};
  std::atomic<int> reconnect_count_{0};
  std::atomic<int> connect_timeout_s_{kDefaultConnectTimeoutSeconds};
  std::atomic<int> reconnect_timeout_s_{kDefaultReconnectTimeoutSeconds};
  // Init's time, from which a schedule that failed is asked again while the connect time-out
  // lasts, and the time of the next ask (-1: none due).
  std::atomic<int64_t> schedule_start_ms_{-1};
  std::atomic<int64_t> schedule_retry_at_ms_{-1};
  std::atomic<int64_t> connecting_start_ms_{-1};
  std::atomic<int64_t> reconnecting_start_ms_{-1};
  std::atomic<int> connected_time_ms_{-1};
  std::atomic<int64_t> counter_interval_ms_{kDefaultCounterIntervalMs};
  std::atomic<uint32_t> expected_bitrate_{1000000};
  std::atomic<unsigned> send_lost_percent_{0};
  std::atomic<unsigned> receive_lost_percent_{0};
  std::atomic<uint32_t> audio_param_{kDefaultAudioParam};
  std::atomic<int64_t> init_wall_ms_{0};
  std::atomic<int64_t> sdp_wall_ms_{0};
  std::atomic<int64_t> sdp_start_ms_{-1};
  std::atomic<uint8_t> stop_byte_{0};

  // Written when the schedule answers, then by the upload thread.
  std::atomic<int64_t> last_log_level_request_ms_{0};

  // Gaps in the sequence numbers the host hands over, per medium of this session; locks itself
  // (SendRTP runs on the host's threads).
  SendSequenceCheck sequence_check_;

  // Wakes the waiting loop; the loop's wait, and the time its next pass is planned for
  // (INT64_MIN while it keeps the fixed pace, INT64_MAX while it works out how long it may
  // wait), for the host's sends to compare with.
  SessionLoopWaiter waiter_;
  std::atomic<int64_t> planned_pass_ms_{INT64_MIN};
  std::atomic<int64_t> loop_passes_{0};

  // Upload thread only.
  int64_t request_time_ms_ = 0;
  // Packets the last pass received, and whether the wait before it ended for the socket: a
  // socket that wakes the loop without giving it a packet is not waited on in the next wait.
  int64_t packets_received_ = 0;
  bool woken_by_socket_ = false;
  CounterReportPacer counter_pacer_;
  bool first_packet_seen_ = false;
  std::vector<uint8_t> receive_scratch_;

  rtcUploadConfig config_;

  // Guards what is marked; SendRTP holds it around caching, encoding and sending.
  mutable std::mutex session_mutex_;
  UploadServerInfo server_info_;                          // guarded by session_mutex_
  // The identity as the schedule set it; the base's copy is the facade's to read.
  SessionInfo identity_;                                     // guarded by session_mutex_
  uint32_t pending_audio_ssrc_ = 0;                          // guarded by session_mutex_
  uint32_t pending_video_ssrc_ = 0;                          // guarded by session_mutex_
  std::string sdp_text_;                                     // guarded by session_mutex_
  std::shared_ptr<media_manager::RTPMediaCache> media_cache_;  // guarded by session_mutex_
  std::shared_ptr<RTPSendTrans> send_transport_;             // guarded by session_mutex_
  std::shared_ptr<network::BaseNetworkChannel> channel_;     // guarded by session_mutex_
  std::unique_ptr<DataBuffer> send_buffer_;                  // guarded by session_mutex_
  TimeOfDay sdp_send_time_{0, 0};                            // guarded by session_mutex_

  // Serialises SetSessionDescription (taken before session_mutex_, never inside it).
  std::mutex describe_mutex_;
  // Serialises Stop, which the host's thread and its event callback may both call.
  std::mutex stop_mutex_;
  // Holds the report object behind its own mutex: the SDP upload's completion, the log-level
  // answer and the upload thread report at the same time.
  RTPUploadReport upload_report_;
  // Guards the sender report record while it is refreshed.
  std::mutex sender_report_mutex_;
  SenderReport sender_report_;  // guarded by sender_report_mutex_ while written

  std::unique_ptr<DataBuffer> receive_buffer_;  // upload thread only
  std::unique_ptr<RTPUploadSchedule> schedule_;
  std::unique_ptr<SDPUpload> sdp_uploader_;
  std::unique_ptr<SessionEventQueue> events_;
  std::thread upload_thread_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_INTERNAL_H_
