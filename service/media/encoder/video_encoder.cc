/*
 * Chooses the H.264 encoder for a publishing protocol and supplies do-nothing defaults for the
 * calls that an implementation may leave out.
 */
#include "service/media/encoder/video_encoder.h"

#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/video_encoder_impl.h"
#include "service/media/encoder/video_encoder_webrtc_h264_impl.h"

namespace media {

// static
std::unique_ptr<VideoEncoder> VideoEncoder::Create() {
  return CreateFor(LocalProfile::GetInstance()->GetProtocol());
}

// static
std::unique_ptr<VideoEncoder> VideoEncoder::CreateFor(int32_t protocol) {
  if (protocol == kProtocolRtp)
    return std::make_unique<VideoEncoderWebrtcH264Impl>();
  // Every value other than kProtocolRtp ends here, unknown ones included, so the caller gets an
  // encoder and not null.
  return std::make_unique<VideoEncoderImpl>();
}

// An encoder without an override drops the picture and answers with an empty record.
VideoEncodeData VideoEncoder::EncodeFrame(const scoped_refptr<Buffer>& /*picture*/,
                                          int64_t /*timestamp_ms*/) {
  return VideoEncodeData();
}

void VideoEncoder::RequestKeyPicture() {}

void VideoEncoder::SetSsrc(uint32_t /*ssrc*/) {}

void VideoEncoder::UpdateTargetRates(int32_t /*bit_rate*/, int32_t /*fraction_lost*/,
                                     int32_t /*rtt*/, int32_t /*reserved*/) {}

}  // namespace media
