// Turns the capture router's processed pictures and audio packets into H.264 and AAC. On the
// creating (main) thread it forwards every capture event as a task to its "EncodeThread",
// which makes, runs and destroys the encoders and posts every header and encoded unit back to
// the creating thread, where the observers (the live start-up, and the record start-up while it
// records) are told.
//
// Two roads, chosen by the local profile's protocol at each capture start: protocol 1 (RTP
// through the engine library) uses the engine library's encoders and passes every unit on at
// once, stamped in milliseconds since the first unit of the capture; any other protocol uses
// x264 and the AAC encoder, stamps capture-clock microseconds and passes video through the
// frame-drop rule.
//
// Every capture start begins a capture session, numbered from 1. Each task for the encode
// thread carries the session (and the protocol) it was given under, and every header and
// encoded record carries the session whose task made it. The observers hear only of the
// session begun last: the tail of a stopped capture (headers too, when captures follow each
// other quickly), still with the encoder when the next capture starts, reaches no recording
// or sender of a later capture.
//
// The tasks wait in a bounded backlog (EncodeBacklog): an encoder that falls behind loses the
// oldest pictures, not memory without end.
//
// Threads: observers, the live call and every public operation belong to the creating thread.
// The encoders, their settings, the capture state and the hand-over list live on
// "EncodeThread". The drop level and the stream identifiers cross between the two as
// atomics, the backlog under its lock.
#ifndef SERVICE_MEDIA_ENCODER_ENCODE_CONTEXT_H_
#define SERVICE_MEDIA_ENCODER_ENCODE_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "service/base_additions/thread_ex.h"
#include "service/media/encode_context_component.h"
#include "service/media/encoder/audio_encoder.h"
#include "service/media/encoder/capture_time_queue.h"
#include "service/media/encoder/encode_backlog.h"
#include "service/media/encoder/encode_observer.h"
#include "service/media/encoder/encoder_wake_rule.h"
#include "service/media/encoder/frame_drop_rule.h"
#include "service/media/encoder/video_encoder.h"
#include "service/media/encoder/video_encoder_settings.h"
#include "service/media/encoder_statistics.h"

namespace media {

class LiveCall;

class EncodeContext final : public EncodeContextComponent, public base::ThreadEx::Delegate {
 public:
  // The hand-over record of the private road, sorted by key.
  struct MediaData {
    VideoEncodeData video;
    AudioEncodeData audio;
    bool is_video = false;
    int64_t key = 0;
    int64_t picture_number = 0;  // Of a video record: its number in its capture session.
  };

  // The encoders of a road (the local profile's protocol value); tests give their own.
  struct EncoderMakers {
    std::function<std::unique_ptr<VideoEncoder>(int32_t protocol)> video;
    std::function<std::unique_ptr<AudioEncoder>(int32_t protocol)> audio;
  };
  static EncoderMakers DefaultEncoderMakers();

  explicit EncodeContext(EncoderMakers makers = DefaultEncoderMakers(),
                         const EncodeBacklog::Limits& limits = EncodeBacklog::Limits());
  ~EncodeContext() override;
  EncodeContext(const EncodeContext&) = delete;
  EncodeContext& operator=(const EncodeContext&) = delete;

  // EncodeContextComponent:
  bool StartThread() override;
  void SetVideoEncodeParams(const VideoEncodeParams& params) override;
  void SetFrameDropLevel(int32_t level) override;
  const EncoderStatistics& encoder_statistics() const override { return statistics_; }
  uint32_t capture_session() const override;

  // CaptureObserver:
  void OnCaptureStarted() override;
  void OnCaptureStopped() override;
  void OnVideoInitialized(const VideoCaptureParams& params) override;
  void OnVideoReceived(const VideoCaptureData& data) override;
  void OnAudioInitialized(const AudioParameters& params) override;
  void OnAudioReceived(const AudioCaptureData& data) override;
  void OnWasapiAudioInitialized(const AudioParameters& params) override;
  void OnWasapiAudioReceived(const AudioCaptureData& data) override;

  void AddObserver(EncodeObserver* observer);
  void RemoveObserver(EncodeObserver* observer);
  // The list itself, for an observer that adds and removes itself (the record start-up).
  EncodeObserverList* observers() { return &observers_; }
  // Handed to the encoders at their next initialisation.
  void SetStreamIdentifiers(uint32_t video_ssrc, uint32_t audio_ssrc);
  void set_live_call(LiveCall* live_call) { live_call_ = live_call; }
  // Passed to the running video encoder, on the encode thread.
  void UpdateTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                         int32_t reserved);
  // Asks the current capture's video encoder to make its next picture a key picture (an
  // encoder that cannot be asked goes on as it is): a publisher wants one when it begins. A
  // key picture on its way already (handed on and not yet told to the observers, or one the
  // encoder holds or makes next of itself) answers the request: two key pictures in a row
  // would only cost.
  void RequestKeyPicture();
  // For callbacks of the creating thread that may outlive the context.
  base::WeakPtr<EncodeContext> AsWeakPtr() const { return weak_this_; }

  uint32_t video_ssrc() const { return video_ssrc_.load(std::memory_order_relaxed); }
  uint32_t audio_ssrc() const { return audio_ssrc_.load(std::memory_order_relaxed); }
  // Tests: the encode thread's loop (null before StartThread).
  scoped_refptr<base::MessageLoopProxy> encode_loop() const;
  const EncodeBacklog& backlog() const { return backlog_; }

 private:
  // Which capture a task belongs to: the session begun last when it was given, and the
  // protocol read at that session's start.
  struct CaptureTag {
    uint32_t session = 0;
    int32_t protocol = 0;
  };

  // What one capture session builds up on the encode thread. It begins afresh with the first
  // task of a new session, in this one place, so nothing of an earlier capture carries over.
  struct CaptureState {
    CaptureTag tag;
    // The time base: the capture time of the first unit encoded.
    bool first_unit_seen = false;
    int64_t base_time = 0;
    // The audio delay applies from the eleventh audio packet of the capture on.
    int32_t audio_delay_ms = 0;
    int64_t audio_unit_count = 0;
    bool audio_delay_applied = false;
    // Logged when the capture's encoders close: the pictures whose encoded units were handed
    // on. Their count numbers them; the number of the last key picture handed on.
    int64_t pictures_encoded = 0;
    int64_t last_key_picture = 0;
    bool closed = false;
  };

  // base::ThreadEx::Delegate, on the encode thread:
  void OnInit(base::ThreadEx* thread) override;
  void OnCleanUp(base::ThreadEx* thread) override;

  // Encode thread.
  void RunBacklog();
  // The capture state of `tag`'s session, begun afresh when the session is new.
  CaptureState& EnterCapture(const CaptureTag& tag);
  void ApplyVideoEncodeParams(const VideoEncodeParams& params);
  void InitVideoEncoder(const CaptureTag& tag, const VideoCaptureParams& params);
  void InitAudioEncoder(const CaptureTag& tag, const AudioParameters& params);
  void OnEncodeVideo(const CaptureTag& tag, const VideoCaptureData& data);
  void OnEncodeAudio(const CaptureTag& tag, const AudioCaptureData& data);
  void SetMediaDataByDesc(const MediaData& record);
  // The end of `tag`'s capture, after every task it gave: its counts are logged (with the
  // `pictures_captured` it gave) and the encoders destroyed.
  void CloseCapture(const CaptureTag& tag, int64_t pictures_captured);
  void DestroyEncoders();
  void ApplyTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                        int32_t reserved);
  // `seen`: the number of the last picture of `tag`'s session the observers were told of.
  void ApplyKeyPictureRequest(const CaptureTag& tag, int64_t seen);
  // A picture of `capture` goes to the creating thread.
  static void CountPictureHandedOn(CaptureState& capture, bool key_picture);
  void StartTimeBase(CaptureState& capture, int64_t timestamp);
  void PublishStatistics();
  bool OnEncodeThread() const;

  // Creating thread.
  void NotifyVideoEncodeHeader(const VideoCaptureParams& params, const VideoHeader& header,
                               int32_t bit_rate);
  void NotifyAudioEncodeHeader(const AudioParameters& params, const AudioHeader& header);
  // `number`: the picture's number in its session.
  void NotifyVideoEncodeCompleted(const VideoEncodeData& data, int64_t number);
  void NotifyAudioEncodeCompleted(const AudioEncodeData& data);
  // Whether a header or record of `session` is the current capture's.
  bool IsCurrent(uint32_t session) const { return session == current_.session; }
  void PostToCreator(const char* function_name, const base::Closure& task);
  // NotifyAudioEncodeCompleted with `record`, without waking the creating thread for it.
  void PostAudioToCreator(const char* function_name, AudioEncodeData record);
  // Gives `task` to the encode thread behind everything waiting; pictures and audio packets
  // are placed at `capture_time_us` for the backlog's bound.
  void PostToEncoder(EncodeBacklog::Kind kind, int64_t capture_time_us,
                     const base::Closure& task);
  void PostControl(const base::Closure& task);

  EncodeObserverList observers_;
  const scoped_refptr<base::MessageLoopProxy> creator_loop_;
  base::ThreadEx encode_thread_;
  EncodeBacklog backlog_;
  const EncoderMakers makers_;

  // Creating thread: the session begun last (0 before any) and its tag.
  CaptureTag current_;
  // Creating thread: the pictures the current capture gave, those the backlog drops before
  // the encode thread sees them included.
  int64_t pictures_captured_ = 0;
  // Creating thread: which of the backlog's runs wake the encode thread.
  EncoderWakeRule wake_rule_;
  // Creating thread: the number of the current capture's last picture told to the observers.
  int64_t pictures_told_ = 0;

  // Encode thread.
  bool video_ready_ = false;
  bool audio_ready_ = false;
  VideoEncoderSettings video_settings_;
  std::unique_ptr<AudioEncoder> audio_encoder_;
  std::unique_ptr<VideoEncoder> video_encoder_;
  std::vector<MediaData> hand_over_;
  CaptureState capture_;
  FrameDropRule drop_rule_;
  CaptureTimeQueue x264_inputs_;
  uint32_t picture_bytes_ = 0;  // Of the current video encoder's size.

  std::atomic<int32_t> drop_level_{0};
  std::atomic<uint32_t> video_ssrc_{1};
  std::atomic<uint32_t> audio_ssrc_{2};
  LiveCall* live_call_ = nullptr;  // Creating thread; not consulted here.
  EncoderStatistics statistics_;
  base::ThreadChecker thread_checker_;
  // The notifications hold weak pointers: one still queued when the context goes does
  // nothing. Made on the creating thread; copies go with the encode thread's posts.
  base::WeakPtrFactory<EncodeContext> weak_factory_;
  const base::WeakPtr<EncodeContext> weak_this_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_ENCODE_CONTEXT_H_
