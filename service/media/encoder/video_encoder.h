// Turns processed I420 pictures into H.264. The factory chooses the implementation by the
// publishing road: the engine library's encoder for the RTP road, x264 for the service's own.
// Encoders are made, used and destroyed on the encode thread; GetPSNR, GetFrameRate and
// GetBitrate may also be read from the main thread.
#ifndef SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_H_
#define SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_H_

#include <cstdint>
#include <memory>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"
#include "service/media/encoder/video_encoder_settings.h"

namespace media {

class VideoEncoder {
 public:
  // VideoEncoderWebrtcH264Impl when the local profile's protocol is the RTP road, otherwise
  // VideoEncoderImpl.
  static std::unique_ptr<VideoEncoder> Create();
  // The same for a protocol value of the local profile's kind.
  static std::unique_ptr<VideoEncoder> CreateFor(int32_t protocol);

  virtual ~VideoEncoder() = default;

  // Opens the encoder; `header` (may be null) receives the SPS and PPS when the encoder makes
  // them.
  virtual bool Initialize(const VideoEncoderSettings& settings, VideoHeader* header) = 0;
  // Applies new encoder settings to an open encoder; the picture size and frame rate stay.
  virtual bool Reinitialize(const VideoEncoderSettings& settings) = 0;
  // The RTP road's entry: a picture with its time in milliseconds since the first unit.
  virtual VideoEncodeData EncodeFrame(const scoped_refptr<Buffer>& picture,
                                      int64_t timestamp_ms);
  // The service's own road's entry. Empty when nothing came out.
  virtual VideoEncodeData Encode(const scoped_refptr<Buffer>& picture) = 0;
  virtual double GetPSNR() const = 0;
  // Makes the next picture given a key picture, where the encoder can be asked: x264 can; the
  // engine library's encoder offers no way (its stream has a key picture every second).
  virtual void RequestKeyPicture();
  virtual void SetSsrc(uint32_t ssrc);
  // The publishing side's estimate: bit rate, fraction lost, round-trip time and one more.
  virtual void UpdateTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                                 int32_t reserved);
  virtual int32_t GetFrameRate() const = 0;
  virtual float GetBitrate() const = 0;  // kbit/s.
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_VIDEO_ENCODER_H_
