/*
 * Encodes H.264 pictures with a codec made by a library whose functions are reached through a
 * table. Initialize creates the codec and sizes the output area, then EncodeFrame passes it one
 * picture at a time and returns one record. Each call to the codec is also counted, and from these
 * counts come the frame rate and bit rate that the getters report. A frame rate controller of the
 * same library lives beside the codec and is fed by UpdateTargetRates.
 */
#include "service/media/encoder/video_encoder_webrtc_h264_impl.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "service/media/encoder/codec_params_text.h"
#include "service/media/encoder/encoder_report.h"

namespace media {

namespace {

constexpr int kCapacityPerColumn = 1024;

}  // namespace

VideoEncoderWebrtcH264Impl::VideoEncoderWebrtcH264Impl()
    : VideoEncoderWebrtcH264Impl(CindralLibrary::DefaultPath(),
                                 base::DefaultTickClock::GetInstance()) {}

VideoEncoderWebrtcH264Impl::VideoEncoderWebrtcH264Impl(const base::FilePath& library,
                                                       const base::TickClock* clock)
    : library_(library), clock_(clock) {}

VideoEncoderWebrtcH264Impl::~VideoEncoderWebrtcH264Impl() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Done in the destructor's body, while library_ and its function table still exist; members are
  // destroyed only afterwards.
  DeleteCodec();
}

// Both pointers are cleared after use, so calling this again, or before anything was created, does
// nothing.
void VideoEncoderWebrtcH264Impl::DeleteCodec() {
  if (codec_ && library_.functions().delete_codec)
    library_.functions().delete_codec(codec_);
  codec_ = nullptr;
  if (fps_controller_ && library_.functions().fps_destroy)
    library_.functions().fps_destroy(fps_controller_);
  fps_controller_ = nullptr;
}

bool VideoEncoderWebrtcH264Impl::Initialize(const VideoEncoderSettings& settings,
                                            VideoHeader* /*header*/) {
  DCHECK(thread_checker_.CalledOnValidThread());
  settings_ = settings;
  const CindralLibrary::Functions& f = library_.functions();
  if (!f.create_codec) {
    LOG(INFO) << "bad cindral.dll path";
    return false;
  }
  DeleteCodec();
  if (f.fps_create) {
    // The setting is multiplied by 1024, so 800 becomes 819200. The product is taken in 64 bits
    // and then clamped: 2097152 would give 2^31, one more than an int holds.
    const int64_t bps = static_cast<int64_t>(settings.encode.bit_rate) * 1024;
    fps_controller_ = f.fps_create(static_cast<int>(
        std::clamp<int64_t>(bps, 0, std::numeric_limits<int>::max())));
  }

  // The library is given int sizes; a picture that does not fit one cannot be encoded.
  const int64_t luma = static_cast<int64_t>(settings.width) * settings.height;
  // 64 bits keep the products exact for the checks below. At 640 x 480 the capacity is 655360
  // bytes and a picture takes 460800; at 65536 x 65536 a picture would take 6442450944, which is
  // refused.
  const int64_t capacity = static_cast<int64_t>(settings.width) * kCapacityPerColumn;
  const bool fits = settings.width > 0 && settings.height > 0 &&
                    luma * 3 / 2 <= std::numeric_limits<int>::max() &&
                    capacity <= std::numeric_limits<int>::max();
  const std::string params = VideoCodecParamsText(settings);
  // The settings the engine's encoder runs with, so its work can be repeated outside.
  LOG(INFO) << "engine video codec params:" << params;
  // DeleteCodec has left codec_ null, so a size that does not fit ends in the same failure branch
  // as a codec the library could not create.
  if (fits)
    codec_ = f.create_codec(CDRTC_CODEC_ENCODE, CDRTC_MEDIA_VIDEO, 0, params.c_str(), 0, 0);
  if (!codec_) {
    ReportRtpEncoderEvent(kEventRtpVideoCodecFailed);
    LOG(INFO) << "RTCECreateVideoCodec Error!" << " LastError:" << errno;
    return false;
  }
  picture_bytes_ = static_cast<int>(luma * 3 / 2);
  capacity_ = static_cast<int>(capacity);
  // The area takes the larger of the two sizes. Luma exceeds the capacity once the height is above
  // 1024: 1920 x 1080 gives 2073600 against 1966080. The library is still told only capacity_.
  output_area_.assign(static_cast<size_t>(std::max(luma, capacity)), 0);
  output_ = output_area_.data();
  return true;
}

bool VideoEncoderWebrtcH264Impl::Reinitialize(const VideoEncoderSettings& /*settings*/) {
  // The running codec keeps the settings of Initialize; new ones are not applied, and the caller
  // is still told of success.
  return true;
}

VideoEncodeData VideoEncoderWebrtcH264Impl::EncodeFrame(const scoped_refptr<Buffer>& picture,
                                                        int64_t timestamp_ms) {
  DCHECK(thread_checker_.CalledOnValidThread());
  VideoEncodeData record;
  // The library reads a whole picture of the codec's size from the planes.
  if (!codec_ || !library_.functions().codec_process || !picture ||
      picture->size() < static_cast<uint32_t>(picture_bytes_))
    return record;
  // The picture is planar 4:2:0 without padding. For 640 x 480 the second plane starts at 307200
  // and the third at 307200 + 76800 = 384000. The product fits an int because Initialize refused
  // larger sizes.
  const int luma = settings_.width * settings_.height;
  uint8_t* planes[3] = {picture->data(), picture->data() + luma,
                        picture->data() + luma + luma / 4};
  int frame_type = CDRTC_FRAME_NONE;
  const int bytes = library_.functions().codec_process(codec_, planes, picture_bytes_, &output_,
                                                       capacity_, &frame_type);
  // A count the output area cannot hold is no picture; neither is one from an output pointer
  // the library set to nothing.
  const bool valid = bytes > 0 && bytes <= capacity_ && output_ != nullptr;
  if (valid) {
    record.units.push_back(Buffer::CopyFrom(output_, static_cast<uint32_t>(bytes)));
    record.key_frame = frame_type == CDRTC_FRAME_KEY;
    record.timestamp = timestamp_ms;
  }
  // output_ is passed by address, so the library may change it. A null left here would be passed
  // in on the next call, so it goes back to the own area.
  if (output_ == nullptr)
    output_ = output_area_.data();
  // A call that gave no valid picture still counts as a picture, with 0 bytes: it raises the frame
  // rate but not the bit rate. Input refused at the top is not counted.
  CountPicture(valid ? bytes : 0);
  return record;
}

void VideoEncoderWebrtcH264Impl::CountPicture(int bytes) {
  const base::TimeTicks now = clock_->NowTicks();
  // The window opens with the first picture, not with Initialize, so idle time before it does not
  // lower the first figures.
  if (!window_started_) {
    window_started_ = true;
    window_start_ = now;
  }
  ++window_pictures_;
  window_bytes_ += bytes;
  if ((now - window_start_).InMilliseconds() < kWindowMs)
    return;
  // The divisors take the window as five seconds. 76 pictures give 15, the rest being dropped, and
  // 600000 bytes give 600000 * 8 / 5000 = 960 kbit/s. Until the first window is over, the stored
  // figures stay as they were.
  frame_rate_.store(static_cast<int32_t>(window_pictures_ / 5));
  bit_rate_.store(static_cast<float>(window_bytes_ * 8.0 / 5000.0));
  window_pictures_ = 0;
  window_bytes_ = 0;
  // The next window starts at this picture's time, which was already counted in the one just
  // closed.
  window_start_ = now;
}

VideoEncodeData VideoEncoderWebrtcH264Impl::Encode(const scoped_refptr<Buffer>& /*picture*/) {
  // Pictures go through EncodeFrame, which also takes their time; this form gives an empty record
  // whatever it is passed.
  return VideoEncodeData();
}

double VideoEncoderWebrtcH264Impl::GetPSNR() const {
  return -1.0;
}

void VideoEncoderWebrtcH264Impl::SetSsrc(uint32_t ssrc) {
  ssrc_ = ssrc;
}

void VideoEncoderWebrtcH264Impl::UpdateTargetRates(int32_t bit_rate, int32_t fraction_lost,
                                                   int32_t rtt, int32_t /*reserved*/) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The controller takes the engine's form: bit/s, a fraction of 256 and a 64-bit time.
  if (fps_controller_ && library_.functions().fps_update_target_rates)
    library_.functions().fps_update_target_rates(fps_controller_, static_cast<uint32_t>(bit_rate),
                                                 static_cast<uint8_t>(fraction_lost), rtt);
}

int32_t VideoEncoderWebrtcH264Impl::GetFrameRate() const {
  return frame_rate_.load();
}

float VideoEncoderWebrtcH264Impl::GetBitrate() const {
  return bit_rate_.load();
}

}  // namespace media
