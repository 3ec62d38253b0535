// The play session: the object behind one ostrel::RTPDownload. It asks its schedule for the
// media server of an alias, fetches the stream's SDP, connects over UDP or TCP, sends the play
// request and then receives the stream's RTP and RTCP: every packet goes to the receive
// transport (loss statistics, NACK, FEC recovery) and the RTP packets to the host, at once on
// the down thread or, when the configuration asks for it, in order through two jitter buffers
// and a data-callback thread. When data stops it reconnects with a fresh schedule answer and a
// fresh SDP, switching between UDP and TCP while nothing has been received.
//
// Threads: the host's (Init, Start, Stop, setters, getters), the event thread (construction to
// destruction), the down thread (the state machine and all network work: one cycle every 10 ms
// while it connects and receives; between SDP tries it waits for the next one, and in its
// final states, and for the schedule's answer of a reconnect, it waits to be woken),
// the data-callback thread (on request), the schedule's and the HTTP requests' workers, and the
// outside decoder's threads (ObserveVideo, ObserveAudio).
//
// Shared state: the state, the flags and the counters are atomics; the server record, the
// transport, the channel and the media cache are guarded by the session mutex; the host's
// callbacks by the callback mutex; the statistics by their own data mutex. Start and Stop are
// serialised by the start mutex, so that the schedule's answer and the host cannot start two
// sets of threads. The receive transport is replaced only on the down thread (a protocol
// switch asked for by the host is carried out there), and host callbacks never run under a
// session mutex, so a callback may call back into the session.
#ifndef ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_INTERNAL_H_
#define ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_INTERNAL_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/common/session_loop_waiter.h"
#include "engine/sessions/common/session_timing.h"
#include "engine/sessions/download/download_schedule.h"
#include "engine/sessions/download/jetter_buffer.h"
#include "engine/sessions/download/play_statistics.h"
#include "engine/sessions/download/receiver_report.h"
#include "engine/sessions/download/rtp_download_report.h"
#include "engine/sessions/download/sdp_request_pacer.h"
#include "engine/sessions/upload/counter_report_pacer.h"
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
class DownloadSdpException;
class RTPDownload;
class RTPRecvTrans;
class SDPDownload;
class SessionEventQueue;
struct SessionDescription;

enum DownloadState : int {
  kDownloadStateCreated = 6,
  kDownloadStateRequestingSdp = 7,
  kDownloadStateSettingUpChannel = 8,
  kDownloadStateConnecting = 9,
  kDownloadStateConnected = 10,
  kDownloadStatePlayRequestSent = 12,
  kDownloadStateReceiving = 13,
  kDownloadStateSwitching = 14,
  kDownloadStateReconnectPending = 15,
  kDownloadStateStopping = 16,
  kDownloadStateStopped = 17,
};

// State codes the session posts to the host.
enum DownloadEvent : int {
  kDownloadEventNoServer = -301,
  kDownloadEventSdpFailed = -303,
  kDownloadEventVideoStutter = -304,
  kDownloadEventReconnectLimit = -305,
};

// The stop flag.
enum DownloadStopFlag : int {
  kDownloadRunning = 0,
  kDownloadStopSignalled = 1,
  kDownloadStopped = 2,
};

// The host's callbacks.
using DownloadRtpCallback = void (*)(const uint8_t* packet, uint16_t length, void* user);
using DownloadRtcpCallback = void (*)(const uint8_t* packet, uint16_t length, int payload_type,
                                      void* user);
using DownloadSdpCallback = void (*)(SessionDescription* description, void* user);
using DownloadSdpTextCallback = void (*)(const char* sdp, void* user);

class RTPDownloadInternal : public BaseSDKInternal {
 public:
  static constexpr int kDataBufferSize = 1048576;
  static constexpr int kReceiveCapacity = 65535;
  static constexpr int kCycleMs = 10;
  static constexpr int kDefaultReconnectLimit = 6;
  static constexpr int64_t kDefaultCounterIntervalMs = 5000;
  static constexpr uint32_t kDefaultJitterBufferMs = 500;
  static constexpr int kRescheduleTimeoutMs = 6000;
  static constexpr int kReconnectWaitMs = 1000;
  static constexpr int kExpiredStreamWaitMs = 10000;
  // Packets longer than this do not come from a packetizer with 1200-byte payloads.
  static constexpr int kLongestPacketizedLength = 1230;

  // `config` is the host's record and outlives the session. `schedule` null builds the live-API
  // schedule with `enable_schedule`. Starts the event thread.
  RTPDownloadInternal(rtcPlayerConfig* config, RTPDownload* owner, bool enable_schedule,
                      SessionTiming timing = SessionTiming(),
                      std::unique_ptr<DownloadSchedule> schedule = nullptr);
  ~RTPDownloadInternal() override;
  RTPDownloadInternal(const RTPDownloadInternal&) = delete;
  RTPDownloadInternal& operator=(const RTPDownloadInternal&) = delete;

  // Clears the server record and starts the schedule. 0, -1 for an alias that is not made of
  // letters, digits and '_', or the schedule's non-zero start result. Null texts read as empty.
  int Init(const char* app_id, const char* alias, const char* app_name, const char* qapi_url,
           const char* token, const char* extra);
  // Starts the down thread (and the data-callback thread). Without an SDP URL yet only marks
  // the start pending: the schedule's answer starts the session. Always 0.
  virtual int Start();
  // Stop flag 1: the threads leave their loops. 0.
  virtual int SendStopSignal();
  // Stop flag 2, the requests ended and the threads joined. May be called more than once.
  void Stop();
  // The host's protocol switch: before state 9 only stores the protocol; later the down thread
  // rebuilds the transport for it in its next cycle. 0.
  int SetNetworkProto(int protocol);
  // Rebuilds the receive transport for `protocol`; on the down thread at once, from any other
  // thread it is handed to the down thread. 0.
  int SwitchProtocol(int protocol);
  void SetDownloadServerInfo(const DownloadServerInfo& info);
  void SetReportPlayDelay(bool report);
  // State 15 or below and stop flag 0.
  bool IsRunning() const;

  // The outside decoder's notifications. 0.
  int ObserveVideo(unsigned type, int a, int b);
  int ObserveAudio(unsigned type, int a, int b);
  // The statistics record, refreshed from the receive transport; kept as it was without one.
  const ReceiverReport* GetReceiverReport();

  // The state callback installed on the session and on its schedule (user: the session).
  static void PostStateEvent(int state, const char* message, int length, void* session);
  // Queues a copy of `length` bytes of `message` followed by a zero byte for the host's
  // consumer; a length below 1 queues no text (the consumer gets null and 0).
  void QueueStateEvent(int state, const char* message, int length);
  void OnLogLevelResponse(int http_status, const char* body, int length) override;

  // ---- What the facade sets ----
  void RegisterOnState(SessionStateCallback callback, void* user);
  void RegisterOnRTP(DownloadRtpCallback callback, void* user);
  void RegisterOnRTCP(DownloadRtcpCallback callback, void* user);
  void RegisterOnSDP(DownloadSdpCallback callback, void* user);
  void RegisterOnSDPStr(DownloadSdpTextCallback callback, void* user);
  void SetReconnectTime(int limit) { reconnect_limit_.store(limit); }
  void SetAudioBuffer(uint32_t milliseconds);
  void SetVideoBuffer(uint32_t milliseconds);
  // The play token of the session and of the schedule.
  void SetToken(const std::string& token);
  void SetDownloadIP(const std::string& ip);
  void SetDownloadUDPPort(uint16_t port);
  void SetDownloadTCPPort(uint16_t port);
  void SetDownloadToken(const std::string& token);
  void SetDownloadSDPUrl(const std::string& url);
  // The counter report's period; 0 or below switches it off.
  void SetReportIntervalMs(int64_t interval_ms) { counter_interval_ms_.store(interval_ms); }
  // The host's network changed: reconnect, choosing the protocol afresh.
  void SetNetworkChanged();
  void DebugLost(unsigned send_percent, unsigned receive_percent);
  void EnableSchedule(bool enable);

  // ---- Reports (bodies by the report code; called at the session's milestones) ----
  virtual void ReqSDPReport(const BaseException* error, TimeOfDay request_time);
  virtual void PlayerBeginConnectReport(const BaseException* error);
  virtual void SendStopEventReport(int reason);
  virtual void SendCounterReport();
  virtual void SendMinuteReport();
  virtual void SendConfigReport(bool from_log_control);
  virtual void SendFirstPacketReport(int reason, int64_t sdp_report_time_ms);
  virtual void SendFirstFrameReport(int reason, int64_t first_packet_time_ms);
  virtual void SendReconnectReport();
  // The loop's exception report (category 23) and the decode-failure report (category 31).
  void SendExceptionReport(const BaseException& error);
  void SendDecodeFailureReport(int64_t duration_ms);

  // ---- Figures ----
  int state() const { return state_.load(); }
  int stop_flag() const { return stop_flag_.load(); }
  int network_proto() const { return network_proto_.load(); }
  bool pending_start() const { return pending_start_.load(); }
  bool no_data() const { return no_data_.load(); }
  bool data_timeout() const { return data_timeout_.load(); }
  int reconnect_limit() const { return reconnect_limit_.load(); }
  int reconnect_attempts() const { return reconnect_attempts_.load(); }
  int reconnect_tries() const { return reconnect_tries_.load(); }
  bool report_play_delay() const { return report_play_delay_.load(); }
  int64_t counter_interval_ms() const { return counter_interval_ms_.load(); }
  int64_t start_time_ms() const { return start_time_ms_.load(); }
  // How many times the down thread has waited without a time limit: in a final state (the SDP
  // given up) until the stop, or for the schedule's answer of a reconnect that had not come.
  int64_t waits_until_woken() const { return waits_until_woken_.load(); }
  DownloadServerInfo server_info() const;
  std::string play_token() const;
  rtcPlayerConfig* config() const { return config_; }
  avformat::Clock* clock() const { return clock_; }
  DownloadSchedule* schedule() const { return schedule_.get(); }
  // The host may name the stream after Init (the flat player API does: Init, then the stream id,
  // then Start); the session's own copy of its identity follows the base's.
  void UseStreamId(const StreamId& id);
  SDPDownload* sdp_downloader() const { return sdp_download_.get(); }
  const SdpRequestPacer& sdp_pacer() const { return sdp_pacer_; }
  PlayStatistics* statistics() { return &statistics_; }
  JitterBuffer* audio_jitter_buffer() { return &audio_buffer_; }
  JitterBuffer* video_jitter_buffer() { return &video_buffer_; }
  std::shared_ptr<RTPRecvTrans> transport() const;
  std::shared_ptr<network::BaseNetworkChannel> channel() const;
  std::shared_ptr<media_manager::RTPMediaCache> media_cache() const;
  // The reports with the session's report object and time-cost record (locked inside).
  RTPDownloadReport* report() { return &report_; }
  // The session as the reports see it now.
  DownloadReportContext ReportContext() const;

 protected:
  // The down thread's pieces, exposed to the state machine's tests through a subclass.
  // `first_connection`: the SDP request of state 7, whose tries end with the connect time-out.
  int RequestSdp(bool first_connection);
  int Reconnect();
  void ReceiveLoop();
  void HandleServerPacket(DataBuffer* buffer);
  void OnServerRtp(const uint8_t* packet, int length);
  void OnServerRtcp(const uint8_t* packet, int length);
  void DeliverRtp(const uint8_t* packet, uint32_t length);
  // One pass of the data-callback thread: every ready packet, audio first, then a wait of at
  // most a second for new ones.
  void DeliverBufferedPackets();

 private:
  void OnScheduleResult(int64_t schedule_start_ms);
  int StartLocked();
  void StartFromSchedule();
  void TakeScheduleAnswer();
  void ClearServerRecord();
  bool ReadSelfPlayAlias(const std::string& alias);

  // Down thread.
  void DownThreadMain();
  void RtpLoop();
  void RunCycle();
  void SetupChannel();
  void CheckConnected();
  void SendPlayRequest();
  void OnStopping();
  void DoSwitchProtocol(int protocol);
  void ReconnectWait();
  void BuildMediaCache(const SessionDescription& description);
  // Posts -303 and stops the session's tries; throws `error` for the loop. `window_ms` above 0:
  // the connect time-out ended them.
  [[noreturn]] void GiveUpSdp(const DownloadSdpException& error, int64_t window_ms);
  void RequestLogLevelNow();
  void RunTransportTimer();
  void ResetJitterBuffers();

  // Data-callback thread.
  void DataCallbackThreadMain();
  bool PopReadyPacket(media_manager::RTPBlock* block);
  void SignalData();

  static void OnTransportRtp(const uint8_t* packet, uint32_t length, void* session);
  void DeliverToHost(const uint8_t* packet, uint32_t length);
  JitterBuffer* JitterBufferFor(int payload_type);

  // Down thread: waits until `milliseconds` have passed on the session clock, in as few waits
  // as it can; false as soon as the stop flag is set (the stop ends the wait).
  bool PauseUnlessStopped(int milliseconds);
  // Down thread: one wait of at most `milliseconds` (the test's pause where one is given),
  // which a wake-up of the waiter ends early.
  void WaitOnDownThread(int milliseconds);
  // Down thread: waits without a time limit until `done` says so or the stop flag is set;
  // whatever changes either wakes the waiter.
  void WaitUntilWoken(const std::function<bool()>& done);
  // Down thread, after a cycle: the next one comes at once in the active states (10 ms), when
  // the next SDP try is due in state 7, and never in the final states: there the thread waits
  // for the stop.
  void WaitForNextCycle();
  int SdpRetryWaitMs();
  // The schedule's worker: a pause between two schedule tries, which Stop ends.
  void PauseUnlessStopping(int milliseconds);
  void SetStateUnlessStopping(int state);
  void PostEvent(int state, const char* message, int length);
  SessionInfo identity() const;

  rtcPlayerConfig* const config_;
  RTPDownload* const owner_;
  avformat::Clock* const clock_;
  const SessionTiming timing_;

  std::atomic<int> state_{kDownloadStateCreated};
  std::atomic<int> stop_flag_{kDownloadRunning};
  std::atomic<bool> pending_start_{false};
  std::atomic<bool> threads_started_{false};
  std::atomic<int> network_proto_{2};
  // Asked for by the host, carried out by the down thread; 0 when none.
  std::atomic<int> requested_protocol_{0};
  std::atomic<bool> no_data_{true};
  std::atomic<bool> data_timeout_{false};
  std::atomic<int> reconnect_limit_{kDefaultReconnectLimit};
  std::atomic<int> reconnect_tries_{0};
  std::atomic<int> reconnect_attempts_{0};
  std::atomic<bool> report_play_delay_{false};
  std::atomic<int64_t> counter_interval_ms_{kDefaultCounterIntervalMs};
  std::atomic<int64_t> start_time_ms_{0};
  std::atomic<unsigned> send_lost_percent_{0};
  std::atomic<unsigned> receive_lost_percent_{0};
  std::atomic<bool> first_packet_reported_{false};
  // The SDP pacer's fast failure count, for the configuration report on other threads.
  std::atomic<int> sdp_fast_failures_{0};
  std::atomic<std::thread::id> down_thread_id_{};
  std::atomic<int64_t> waits_until_woken_{0};

  // The down thread's waits; every change it acts on (the stop, a protocol switch, a network
  // change, the schedule's answer) wakes it.
  SessionLoopWaiter waiter_;
  // Pairs with stop_condition_, on which the schedule's worker pauses between its tries.
  std::mutex stop_wait_mutex_;
  std::condition_variable stop_condition_;

  // Down thread only.
  SdpRequestPacer sdp_pacer_;
  // When the first connection's first SDP request began (session clock), -1 before it; set
  // again by each Start before its down thread runs.
  int64_t sdp_window_start_ms_ = -1;
  CounterReportPacer counter_pacer_;
  int64_t last_log_level_request_ms_ = 0;
  std::vector<uint8_t> receive_scratch_;
  std::unique_ptr<DataBuffer> data_buffer_;

  mutable std::mutex session_mutex_;
  DownloadServerInfo server_info_;                             // guarded by session_mutex_
  std::string play_token_;                                     // guarded by session_mutex_
  SessionInfo identity_;                                       // guarded by session_mutex_
  std::shared_ptr<RTPRecvTrans> transport_;                    // guarded by session_mutex_
  std::shared_ptr<network::BaseNetworkChannel> channel_;       // guarded by session_mutex_
  std::shared_ptr<media_manager::RTPMediaCache> media_cache_;  // guarded by session_mutex_

  mutable std::mutex callback_mutex_;
  DownloadRtpCallback on_rtp_ = nullptr;           // guarded by callback_mutex_
  void* on_rtp_user_ = nullptr;                    // guarded by callback_mutex_
  DownloadRtcpCallback on_rtcp_ = nullptr;         // guarded by callback_mutex_
  void* on_rtcp_user_ = nullptr;                   // guarded by callback_mutex_
  DownloadSdpCallback on_sdp_ = nullptr;           // guarded by callback_mutex_
  void* on_sdp_user_ = nullptr;                    // guarded by callback_mutex_
  DownloadSdpTextCallback on_sdp_text_ = nullptr;  // guarded by callback_mutex_
  void* on_sdp_text_user_ = nullptr;               // guarded by callback_mutex_

  // Pairs with data_condition_; the data-callback thread waits on it for new packets.
  std::mutex data_mutex_;
  std::condition_variable data_condition_;
  // Set by SignalData, so that a signal given while the thread delivers is not lost.
  bool data_signalled_ = false;  // guarded by data_mutex_

  // Serialises Start and the joining part of Stop.
  std::mutex start_mutex_;

  std::mutex receiver_report_mutex_;
  ReceiverReport receiver_report_;  // guarded by receiver_report_mutex_ while refreshed

  RTPDownloadReport report_;
  PlayStatistics statistics_;
  JitterBuffer audio_buffer_;
  JitterBuffer video_buffer_;
  std::vector<uint8_t> delivery_buffer_;  // data-callback thread only

  std::unique_ptr<DownloadSchedule> schedule_;
  std::unique_ptr<SDPDownload> sdp_download_;
  // The host's consumer of the state events posted from now on (null drops them), and its
  // user value, which each event takes along when it is posted.
  std::mutex consumer_mutex_;
  SessionStateCallback consumer_ = nullptr;  // guarded by consumer_mutex_
  void* consumer_user_ = nullptr;            // guarded by consumer_mutex_
  std::unique_ptr<SessionEventQueue> events_;
  std::thread down_thread_;
  std::thread data_thread_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_INTERNAL_H_
