// Publishes over RTP through the engine library's publish adapter. Start makes the sender's
// "SendThread", fills the engine's live record and creates the adapter; from the engine's
// event 101 to its event 104 (or Stop) every encoded unit is handed to the adapter on
// "SendThread", video from the first key picture on, and again from the first key picture after
// the engine reconnected (103): the outage's pictures never reached the server. The engine's events arrive on its event
// thread and are posted back to the creating thread through the process-wide
// LiveEventTarget, a relay of each engine session's own. A Start while live restarts the road
// as a Stop followed by a Start would.
//
// A live that goes on through a new capture (the page set other devices on this road) keeps the
// sender and its engine session: the new capture's units go on in the same stream (the same
// stream identifiers, the sequence numbers going on) from its first key picture on, which
// carries its parameter sets, and its times go on from the stream's (StreamTimeline). The
// engine's published description names no picture size or parameter sets, so a viewer reads
// the new format from the stream; the engine learns the new size from the new header. The
// engine session's reconnection survives the change.
//
// Threads: every operation but the Do* tasks runs on the creating thread, which is also where
// the sender is destroyed (the send tasks hold no reference: the sender stops "SendThread",
// letting every queued task run, before anything they use goes).
#ifndef SERVICE_MEDIA_LIVE_RTP_DATA_SENDER_IMPL_H_
#define SERVICE_MEDIA_LIVE_RTP_DATA_SENDER_IMPL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "base/time/tick_clock.h"
#include "engine/sessions/superlogic/rtp_windows_sender.h"
#include "service/base_additions/thread_ex.h"
#include "service/media/live/data_sender.h"
#include "service/media/live/live_event_target.h"
#include "service/media/live/stream_timeline.h"

namespace media {

class LiveEventHandler;

class RTPDataSenderImpl final : public DataSender,
                                public base::ThreadEx::Delegate,
                                public LiveEventTarget::Receiver {
 public:
  // `clock` (null: the real one) times the gap between the captures of one stream.
  explicit RTPDataSenderImpl(LiveEventHandler* handler, const base::TickClock* clock = nullptr);
  RTPDataSenderImpl(const RTPDataSenderImpl&) = delete;
  RTPDataSenderImpl& operator=(const RTPDataSenderImpl&) = delete;

  // DataSender:
  void Init(bool auto_reduce, int32_t max_send_buffer_length) override;
  void SetSocketBuffers(int32_t send_kib, int32_t receive_kib) override;
  void SetExpectedServer(const std::string& idc, const std::string& ip) override;
  bool Start(const LiveParams& params, bool by_alias) override;
  void Stop() override;
  void SendVideoHeader(const VideoCaptureParams& params, const VideoHeader& header,
                       int32_t bit_rate) override;
  void SendVideo(const VideoEncodeData& data, bool* drop_advice) override;
  void SendAudioHeader(const AudioParameters& params, const AudioHeader& header) override;
  void SendAudio(const AudioEncodeData& data) override;
  float GetSendSpeed(int32_t* first, int32_t* second) override;
  std::string GetSenderInfo() override;
  void DropQueuedFrames(int32_t level) override;
  void SetSsrc(uint32_t video_ssrc, uint32_t audio_ssrc) override;
  bool IsDropVideo() override;
  void EnableInteractive(bool on) override;
  bool CarriesNewCaptureOf(int32_t protocol) const override;

  // Makes "SendThread" and the adapter (an earlier pair is released first). False, with
  // nothing made in the engine, when the thread does not start.
  bool InitEngine(const LiveParams& params);
  // Sending ends, and "SendThread" runs its queued tasks and stops.
  void StopSendThread();
  // The same, then the adapter goes.
  void Release();

  // The live-event function handed to the adapter; the engine's event thread.
  static void OnProcessLiveStatus(OstLiveEngineAdapter* adapter, unsigned code,
                                  const char* text);

  // LiveEventTarget::Receiver, on the creating thread:
  void OnNetCallback(unsigned code) override;

  bool sending() const { return sending_; }
  // Pictures and AAC frames handed to the engine since the last start; logged at each stop.
  int64_t pictures_sent() const { return pictures_sent_.load(std::memory_order_relaxed); }
  int64_t audio_frames_sent() const {
    return audio_frames_sent_.load(std::memory_order_relaxed);
  }

 private:
  ~RTPDataSenderImpl() override;

  // base::ThreadEx::Delegate:
  void OnInit(base::ThreadEx* thread) override;
  void OnCleanUp(base::ThreadEx* thread) override;

  // The stream time of a unit about to be sent; none for a unit of an earlier capture. The
  // first unit of a later capture makes the stream wait for that capture's key picture.
  std::optional<int64_t> StreamTime(uint32_t capture_session, int64_t timestamp);

  // On "SendThread".
  void DoSendVideo(const VideoEncodeData& data);
  void DoSendAudio(const AudioEncodeData& data);
  void DoSetVideoSize(int32_t width, int32_t height);

  std::unique_ptr<OstLiveEngineAdapter> adapter_;
  LiveEventHandler* const handler_;
  std::unique_ptr<base::ThreadEx> send_thread_;
  const scoped_refptr<base::MessageLoopProxy> creator_loop_;
  bool sending_ = false;
  // The running engine session reported its failure (104).
  bool gave_up_ = false;
  // From the engine's 101 or 103, or a later capture's first unit, to the first key picture
  // handed on.
  bool awaiting_key_picture_ = true;
  StreamTimeline timeline_;
  // Written on "SendThread", read on the creating thread.
  std::atomic<int64_t> pictures_sent_{0};
  std::atomic<int64_t> audio_frames_sent_{0};
  float send_speed_ = 0.0f;
  int32_t video_width_ = 0;
  int32_t video_height_ = 0;
  int32_t video_bit_rate_ = 0;  // kbit/s.
  // The relay of the running engine session; null outside a live.
  scoped_refptr<LiveEventTarget> event_target_;
  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_RTP_DATA_SENDER_IMPL_H_
