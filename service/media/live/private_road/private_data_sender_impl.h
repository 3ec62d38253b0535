// The service's own publishing road: the encoders' output becomes FLV pieces (a header block,
// then one tag per NAL unit or AAC frame) in a send queue, and the publish connection carries
// them to the media server one 356 packet at a time. Nothing is queued before the server has
// accepted the stream and both encoder headers are known; every acceptance starts with a new
// header block, and video resumes at the next key picture. What still waits when the
// connection is lost or the sender stops is dropped: each connection carries its header block
// first and media on its own base time. A Start while a connection runs restarts the road as
// a Stop followed by a Start would. An encoder header with the bytes of the one sent (an
// encoder made anew for the same format, as a microphone change makes) sends nothing; one
// that changes sends a new header block. With auto reduce on, the quality controller watches
// the queue and the rates and asks the encoder for a drop level.
//
// Threads: everything runs on the creating thread (the service's main thread); packets leave
// it only through the connection's "SendThread". At most one packet is in flight.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_DATA_SENDER_IMPL_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_DATA_SENDER_IMPL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/threading/thread_checker.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "service/media/base/live_params.h"
#include "service/media/live/data_sender.h"
#include "service/media/live/private_road/flv_send_items.h"
#include "service/media/live/private_road/publish_connect.h"
#include "service/media/live/private_road/quality_controller.h"
#include "service/media/live/private_road/rate_meter.h"
#include "service/media/live/private_road/send_queue.h"

namespace media {

class LiveEventHandler;

class PrivateDataSenderImpl final : public DataSender,
                                    public PublishConnect::EventHandler,
                                    public QualityController::Source {
 public:
  static constexpr uint32_t kDefaultMaxBufferLength = 10000;
  // The smallest queue limit a profile may set.
  static constexpr int32_t kMinMaxBufferLength = 100;

  // `handler` is required. `clock` (null: the real one) times the rate meters;
  // `delay_source` (may be null) is handed to the connection for its reconnects.
  explicit PrivateDataSenderImpl(LiveEventHandler* handler, const base::TickClock* clock = nullptr,
                                 PublishConnect::DelaySource* delay_source = nullptr);
  PrivateDataSenderImpl(const PrivateDataSenderImpl&) = delete;
  PrivateDataSenderImpl& operator=(const PrivateDataSenderImpl&) = delete;

  // DataSender:
  void Init(bool auto_reduce, int32_t max_send_buffer_length) override;
  void SetSocketBuffers(int32_t send_kib, int32_t receive_kib) override;
  void SetExpectedServer(const std::string& idc, const std::string& ip) override;
  bool Start(const LiveParams& params, bool use_resolved_stream) override;
  void Stop() override;
  void SendVideoHeader(const VideoCaptureParams& params, const VideoHeader& header,
                       int32_t bit_rate) override;
  void SendVideo(const VideoEncodeData& data, bool* drop_advice) override;
  void SendAudioHeader(const AudioParameters& params, const AudioHeader& header) override;
  void SendAudio(const AudioEncodeData& data) override;
  // *first = the queued items; *second = the free share of the queue limit in percent while
  // the stream is accepted, -1 otherwise. Answers the average send rate in KiB/s.
  float GetSendSpeed(int32_t* first, int32_t* second) override;
  std::string GetSenderInfo() override;
  void DropQueuedFrames(int32_t level) override;
  void SetSsrc(uint32_t video_ssrc, uint32_t audio_ssrc) override;
  bool IsDropVideo() override;
  void EnableInteractive(bool on) override;

  // PublishConnect::EventHandler:
  void OnStreamState(bool accepted, const std::string& text) override;
  void OnDisconnected(int net_error, const std::string& text) override;
  void OnPublishFailed(int code, const std::string& text) override;
  void OnSendCompleted(bool ok) override;
  void OnUploadStatus(int code, const std::string& text) override;

  // QualityController::Source:
  float SendRate() const override;
  float EncodeRate() const override;
  int64_t QueuedSpanMs() const override;

  // For tests and the benchmark.
  const SendQueue& send_queue() const { return send_buffers_; }
  bool validated() const { return validated_; }
  bool in_flight() const { return in_flight_; }
  bool quality_controller_running() const { return quality_controller_->IsRunning(); }
  // Pictures queued since the last Start (each with at least one tag).
  uint64_t pictures_queued() const { return pictures_queued_; }
  // FLV bytes of the packets whose sending completed since the last Start.
  uint64_t flv_bytes_sent() const { return flv_bytes_sent_; }

 private:
  ~PrivateDataSenderImpl() override;

  // Forgets what belongs to the current connection: the queue, the acceptance, the packet
  // in flight.
  void EndConnection();
  void TrySendHeader();
  void Enqueue(SendItem item);
  void EnqueueMedia(std::vector<SendItem> items);
  // The tag time of a frame time (microseconds of the capture clock), taking the first
  // frame after a header block as the base; none for a frame from before the base, which is
  // not sent: the times of each kind rise from the first frame on.
  std::optional<base::TimeDelta> TagTimeOf(int64_t timestamp_us);
  // Hands the next queued item to the connection when none is in flight, and tells the
  // connection whether anything still waits.
  void SendNext();
  void SendNextItem();
  void TakeResolvedStream();
  int64_t NowSeconds() const;

  LiveEventHandler* const event_handler_;
  const base::TickClock* const clock_;
  uint32_t max_buffer_length_ = kDefaultMaxBufferLength;
  bool auto_reduce_ = true;
  LiveParams live_params_;
  // From a Start to the next Stop: a connection runs (connecting, live or retrying).
  bool started_ = false;
  DataSendHeader data_send_header_;
  bool need_base_time_ = true;
  int64_t base_time_us_ = 0;
  SendQueue send_buffers_;
  bool validated_ = false;
  // Media follows the header block of the accepted stream.
  bool header_block_queued_ = false;
  bool in_flight_ = false;
  RateMeter send_meter_{1};
  RateMeter average_send_meter_{5};
  RateMeter encode_meter_{1};
  bool use_resolved_stream_ = false;
  std::string expected_idc_;
  std::string expected_ip_;
  // Set by every header block: a reader opens the stream at a key picture, so inter pictures
  // before the next one would refer to pictures it never got.
  bool awaiting_key_picture_ = true;
  uint64_t pictures_queued_ = 0;
  // The queue's count of pictures dropped unsent when this live started.
  uint64_t pictures_dropped_before_ = 0;
  uint32_t in_flight_flv_bytes_ = 0;
  uint64_t flv_bytes_sent_ = 0;
  std::unique_ptr<PublishConnect> connection_;
  std::unique_ptr<QualityController> quality_controller_;
  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_DATA_SENDER_IMPL_H_
