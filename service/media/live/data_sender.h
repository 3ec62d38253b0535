// The publishing interface behind the live start-up: a sender made for the publishing road of
// the local profile at a capture start; a live that goes on through a new capture keeps it when
// it carries new captures on the new capture's road (the RTP road's does), else the new capture
// gets a new one. The sender is reference-counted so that tasks on
// its threads may hold it; the last reference destroys it.
#ifndef SERVICE_MEDIA_LIVE_DATA_SENDER_H_
#define SERVICE_MEDIA_LIVE_DATA_SENDER_H_

#include <cstdint>
#include <string>
#include <utility>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/media_types.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/data_sender_component.h"

namespace media {

class LiveEventHandler;

class DataSender : public base::RefCountedThreadSafe<DataSender>, public DataSenderComponent {
 public:
  // The RTP road's sender for protocol 1 (kProtocolRtp); any other value selects the service's
  // own road (PrivateDataSenderImpl), which needs `handler`: null without one (the provider
  // treats a missing sender as a live that cannot start).
  static scoped_refptr<DataSender> Create(LiveEventHandler* handler, int32_t protocol);

  // The live settings of the media parameters.
  virtual void Init(bool auto_reduce, int32_t max_send_buffer_length) = 0;
  // The format, SPS/PPS and kbit/s of the last video encoder initialisation.
  virtual void SendVideoHeader(const VideoCaptureParams& params, const VideoHeader& header,
                               int32_t bit_rate) = 0;
  // `drop_advice` (may be null) receives the sender's advice for the next picture.
  virtual void SendVideo(const VideoEncodeData& data, bool* drop_advice) = 0;
  virtual void SendAudioHeader(const AudioParameters& params, const AudioHeader& header) = 0;
  virtual void SendAudio(const AudioEncodeData& data) = 0;
  virtual void DropQueuedFrames(int32_t level) = 0;
  virtual void SetSsrc(uint32_t video_ssrc, uint32_t audio_ssrc) = 0;
  virtual bool IsDropVideo() = 0;
  // DataSenderComponent: a new capture gets a new sender unless the road's sender says so.
  bool CarriesNewCaptureOf(int32_t /*protocol*/) const override { return false; }

  // How the sender asks the encoder for a key picture when publishing begins (its viewers
  // open the stream there); creating thread. Without one it waits for the next.
  void set_key_picture_request(base::Closure request) {
    key_picture_request_ = std::move(request);
  }

 protected:
  friend class base::RefCountedThreadSafe<DataSender>;
  ~DataSender() override = default;

  void RequestKeyPicture() {
    if (!key_picture_request_.is_null()) key_picture_request_.Run();
  }

 private:
  base::Closure key_picture_request_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_DATA_SENDER_H_
