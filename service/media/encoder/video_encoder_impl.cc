/*
 * Encodes I420 pictures to H.264 with x264, one call per picture. Initialize fixes the picture
 * size, makes the one input buffer, opens x264 and hands out the SPS and PPS; Encode then copies
 * each picture into that buffer and returns the units x264 gives back, which may belong to an
 * earlier picture. Alongside, it tracks which inputs should become key pictures, so that
 * RequestKeyPicture does not force one that is already due or on its way. The PSNR totals have a
 * lock of their own because they are read across threads.
 */
#include "service/media/encoder/video_encoder_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/logging.h"
#include "service/media/encoder/encoder_presets.h"
#include "service/media/encoder/encoder_report.h"
#include "service/media/encoder/start_code.h"
#include "service/media/encoder/x264_options_text.h"
#include "service/media/encoder/x264_params.h"

namespace media {

namespace {

// Bytes of a packed I420 picture, or 0 when the size is not one a buffer can hold.
uint32_t PictureBytes(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0)
    return 0;
  // Widened to 64 bits before multiplying, so large sizes reach the range check without
  // overflowing: 640 x 480 gives 460800 bytes.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 / 2;
  return bytes > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(bytes);
}

// SPS and PPS leave through the header in Initialize; SEI and filler carry no picture data.
bool LeftOutOfPictures(int type) {
  return type == NAL_SEI || type == NAL_SPS || type == NAL_PPS || type == NAL_FILLER;
}

}  // namespace

VideoEncoderImpl::VideoEncoderImpl(const X264Api& x264) : x264_(x264) {
  std::memset(&param_, 0, sizeof(param_));
  x264_picture_init(&picture_);
}

VideoEncoderImpl::~VideoEncoderImpl() {
  DCHECK(thread_checker_.CalledOnValidThread());
  Close();
}

bool VideoEncoderImpl::Initialize(const VideoEncoderSettings& settings, VideoHeader* header) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A second Initialize starts over rather than leaking the first encoder.
  Close();
  BuildX264Params(settings, &param_);

  // x264 reads the picture straight from the input buffer: the picture is only initialised and
  // pointed at it, nothing of x264's own picture allocation is needed.
  const uint32_t bytes = PictureBytes(settings.width, settings.height);
  input_buffer_ = bytes > 0 ? Buffer::Create(bytes) : nullptr;
  if (!input_buffer_ || input_buffer_->size() == 0) {
    LOG(INFO) << "x264_picture_alloc Error!" << " LastError:" << errno;
    input_buffer_ = nullptr;
    return false;
  }
  opened_ = settings;
  ForgetKeyInputs();
  // Also sets i_pts back to 0, so the count of inputs starts again with the new encoder.
  x264_picture_init(&picture_);
  const uint32_t luma = static_cast<uint32_t>(settings.width) * settings.height;
  picture_.i_type = X264_TYPE_AUTO;
  picture_.i_qpplus1 = X264_QP_AUTO;
  picture_.img.i_csp = X264_CSP_I420;
  picture_.img.i_plane = 3;
  picture_.img.i_stride[0] = settings.width;
  picture_.img.i_stride[1] = settings.width / 2;
  picture_.img.i_stride[2] = settings.width / 2;
  // The planes lie back to back in the one buffer: at 640 x 480, U starts at byte 307200 and V at
  // 384000.
  picture_.img.plane[0] = input_buffer_->data();
  picture_.img.plane[1] = input_buffer_->data() + luma;
  picture_.img.plane[2] = input_buffer_->data() + luma + luma / 4;

  LOG(INFO) << "encoder encode_mode=" << settings.encode.encode_mode;
  LOG(INFO) << "encoder threads=" << settings.encode.threads;
  LOG(INFO) << "x264 settings: " << X264OptionsText(PresetName(settings.encode.x264_preset), param_);
  if (!Open())
    return false;

  x264_nal_t* units = nullptr;
  int unit_count = 0;
  const int result = x264_.encoder_headers(encoder_, &units, &unit_count);
  if (result < 0 || unit_count <= 0) {
    ReportEncoderEvent(kEventX264HeadersFailed);
    LOG(INFO) << "x264_encoder_headers Error! Code" << result;
    return false;
  }
  if (header) {
    for (int i = 0; i < unit_count; ++i) {
      const uint32_t size = static_cast<uint32_t>(units[i].i_payload);
      if (units[i].i_type == NAL_SPS)
        header->sps = CopyWithoutStartCode(units[i].p_payload, size);
      else if (units[i].i_type == NAL_PPS)
        header->pps = CopyWithoutStartCode(units[i].p_payload, size);
    }
  }
  return true;
}

bool VideoEncoderImpl::Reinitialize(const VideoEncoderSettings& settings) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The input buffer was made for the size of Initialize; x264 must not be told of another.
  if (!input_buffer_)
    return false;
  // Size and frame rate come from the last Initialize, whatever the caller passes.
  VideoEncoderSettings kept = settings;
  kept.width = opened_.width;
  kept.height = opened_.height;
  kept.frame_rate = opened_.frame_rate;
  BuildX264Params(kept, &param_);
  // Closed without draining: pictures x264 still holds are dropped. If Open then fails, encoder_
  // stays null and Encode returns empty records, but the input buffer remains, so Reinitialize can
  // be tried again.
  if (encoder_) {
    x264_.encoder_close(encoder_);
    encoder_ = nullptr;
  }
  ForgetKeyInputs();
  return Open();
}

void VideoEncoderImpl::ForgetKeyInputs() {
  // -1 means the encoder about to open has had no input; its first picture is a key picture
  // whatever i_pts has reached, since Reinitialize lets that count run on.
  last_key_input_ = -1;
  key_inputs_held_.clear();
}

bool VideoEncoderImpl::NextInputIsKey() const {
  // x264 takes a key interval below 1 as 1.
  const int64_t interval = std::max(param_.i_keyint_max, 1);
  // With an interval of 30 and the last key input at 30, input 59 is not due and input 60 is.
  return last_key_input_ < 0 || picture_.i_pts - last_key_input_ >= interval;
}

bool VideoEncoderImpl::Open() {
  encoder_ = x264_.encoder_open(&param_);
  if (!encoder_) {
    ReportEncoderEvent(kEventX264OpenFailed);
    LOG(INFO) << "x264_encoder_open Error!" << " LastError:" << errno;
    return false;
  }
  return true;
}

VideoEncodeData VideoEncoderImpl::Encode(const scoped_refptr<Buffer>& buffer) {
  DCHECK(thread_checker_.CalledOnValidThread());
  VideoEncodeData record;
  DCHECK(encoder_);
  if (!encoder_ || !input_buffer_ || !buffer || buffer->size() == 0)
    return record;
  DCHECK(input_buffer_->size() >= buffer->size());
  if (input_buffer_->size() < buffer->size())
    return record;

  std::memcpy(input_buffer_->data(), buffer->data(), buffer->size());
  // picture_ is reused, so the type is set anew each time; otherwise one forced IDR would make all
  // later pictures IDR too.
  picture_.i_type = key_picture_requested_ ? X264_TYPE_IDR : X264_TYPE_AUTO;
  // Worked out before the request flag is cleared and i_pts moves on, as it depends on both.
  const bool key_input = key_picture_requested_ || NextInputIsKey();
  key_picture_requested_ = false;
  x264_picture_t encoded;
  x264_picture_init(&encoded);
  x264_nal_t* units = nullptr;
  int unit_count = 0;
  const int result = x264_.encoder_encode(encoder_, &units, &unit_count, &picture_, &encoded);
  if (result < 0) {
    ReportEncoderEvent(kEventX264EncodeFailed);
    LOG(INFO) << "x264_encoder_encode Error! Code:" << result;
    return record;
  }
  // Recorded only once x264 has accepted the picture; after a failure a key picture that was due
  // by interval stays due.
  if (key_input) {
    last_key_input_ = picture_.i_pts;
    key_inputs_held_.push_back(picture_.i_pts);
  }
  // Timestamps count accepted pictures, not milliseconds, and a failed picture leaves no gap.
  ++picture_.i_pts;
  // A picture x264 holds back has no output picture yet, and so no PSNR to count.
  if (unit_count <= 0)
    return record;
  // Output at or past a key input's timestamp means that key picture has come out: with 0 and 30
  // held, output 30 clears both, output 29 only the first.
  while (!key_inputs_held_.empty() && key_inputs_held_.front() <= encoded.i_pts)
    key_inputs_held_.pop_front();
  {
    std::lock_guard<std::mutex> hold(psnr_lock_);
    psnr_sum_ += encoded.prop.f_psnr_avg;
    ++encoded_count_;
  }
  record.pts = encoded.i_pts;
  record.dts = encoded.i_dts;
  for (int i = 0; i < unit_count; ++i) {
    if (LeftOutOfPictures(units[i].i_type))
      continue;
    if (units[i].i_type == NAL_SLICE_IDR)
      record.key_frame = true;
    // Copied because x264 reuses its unit memory on the next encoder call, while the record may
    // live longer.
    record.units.push_back(
        CopyWithoutStartCode(units[i].p_payload, static_cast<uint32_t>(units[i].i_payload)));
  }
  return record;
}

void VideoEncoderImpl::RequestKeyPicture() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Ignored while a key picture is still inside x264 or the next input will be one anyway, so a
  // burst of requests costs at most one extra IDR.
  if (key_inputs_held_.empty() && !NextInputIsKey())
    key_picture_requested_ = true;
}

double VideoEncoderImpl::GetPSNR() const {
  std::lock_guard<std::mutex> hold(psnr_lock_);
  // Averages over pictures that came out, not those put in; 0.0 until the first one does.
  return encoded_count_ > 0 ? psnr_sum_ / encoded_count_ : 0.0;
}

int32_t VideoEncoderImpl::GetFrameRate() const {
  // A constant, like the bit rate below, so reading it from another thread needs no lock.
  return 15;
}

float VideoEncoderImpl::GetBitrate() const {
  return 800.0f;
}

void VideoEncoderImpl::Close() {
  if (!encoder_)
    return;
  x264_nal_t* units = nullptr;
  int unit_count = 0;
  x264_picture_t encoded;
  // A null picture makes x264 give out what it still holds; those units are discarded, and zero or
  // an error ends the loop.
  while (x264_.encoder_encode(encoder_, &units, &unit_count, nullptr, &encoded) > 0) {
  }
  x264_.encoder_close(encoder_);
  encoder_ = nullptr;
}

}  // namespace media
