// The encode context's observer for the live stream: at each Init (a capture start whose live
// cannot keep its sender) it draws new stream identifiers and makes the data sender of the
// local profile's road, and from then on hands the sender every encoder header and encoded
// unit. Creating thread only.
#ifndef SERVICE_MEDIA_LIVE_LIVE_STARTUP_H_
#define SERVICE_MEDIA_LIVE_LIVE_STARTUP_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "service/media/encoder/encode_observer.h"
#include "service/media/live/data_sender.h"
#include "service/media/live/live_call.h"
#include "service/media/live/stream_identifier.h"
#include "service/media/live_startup_component.h"

namespace media {

class EncodeContext;
class LiveEventHandler;

class LiveStartup final : public EncodeObserver, public LiveCall, public LiveStartupComponent {
 public:
  // `encode_context` may be null. `random` draws the stream identifiers (the kernel-backed
  // 15-bit source unless a test gives another).
  LiveStartup(EncodeContext* encode_context, LiveEventHandler* handler,
              Random15Source random = &KernelRandom15);
  ~LiveStartup() override;
  LiveStartup(const LiveStartup&) = delete;
  LiveStartup& operator=(const LiveStartup&) = delete;

  // LiveStartupComponent:
  void Init(bool auto_reduce, int32_t max_send_buffer_length) override;
  DataSenderComponent* data_sender() override { return data_sender_.get(); }
  bool living() const override { return living_; }
  void set_living(bool living) override { living_ = living; }
  EncodeContextComponent* encode_context() override;

  // EncodeObserver:
  void OnVideoEncodeHeader(const VideoCaptureParams& params, const VideoHeader& header,
                           int32_t bit_rate) override;
  void OnVideoEncodeCompleted(const VideoEncodeData& data) override;
  void OnAudioEncodeHeader(const AudioParameters& params, const AudioHeader& header) override;
  void OnAudioEncodeCompleted(const AudioEncodeData& data) override;

  // LiveCall:
  bool ShouldDropVideo() override;

  // Passed to the encode context's video encoder; nothing in the service calls it.
  void UpdateTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                         int32_t reserved);

  DataSender* sender() const { return data_sender_.get(); }
  uint32_t video_ssrc() const { return video_ssrc_; }
  uint32_t audio_ssrc() const { return audio_ssrc_; }

 private:
  EncodeContext* const encode_context_;
  const scoped_refptr<base::MessageLoopProxy> creator_loop_;
  bool living_ = false;
  LiveEventHandler* const handler_;
  scoped_refptr<DataSender> data_sender_;
  uint32_t video_ssrc_ = 1;
  uint32_t audio_ssrc_ = 2;
  const Random15Source random_;
  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_LIVE_STARTUP_H_
