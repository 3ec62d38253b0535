/*
 * Runs the engine library's codec through its function table, one call per whole input frame.
 * Initialize writes the fixed header, then makes the codec from the parameters text; EncodeFrame
 * gathers PCM in pending_ and returns one entry per frame, empty where the library gave no usable
 * count. output_ is passed by address, so the library may change it, and it is checked after each
 * call.
 */
#include "service/media/encoder/audio_encoder_webrtc_aac_impl.h"

#include <limits>

#include "base/logging.h"
#include "service/media/encoder/codec_params_text.h"
#include "service/media/encoder/encoder_report.h"

namespace media {

namespace {

// AAC-LC mono at half the rate, then SBR (back to the full rate) and parametric stereo,
// both signalled explicitly.
constexpr uint8_t kConfig44100[] = {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80};
constexpr uint8_t kConfig48000[] = {0x13, 0x08, 0x56, 0xE5, 0x9D, 0x48, 0x80};

// Bytes of one library call's input, or 0 when the format gives none that an int can count.
int InputBytesPerFrame(const AudioEncoderSettings& settings) {
  // Widened to 64 bits before multiplying, so large settings can't wrap. 16-bit stereo gives 2048
  // * 2 * 16 / 8 = 8192; a zero or negative field gives 0, which Initialize treats as a refusal.
  const int64_t bytes = static_cast<int64_t>(AudioEncoderWebrtcAACImpl::kSamplesPerCall) *
                        settings.channels * settings.bits_per_sample / 8;
  return bytes > 0 && bytes <= std::numeric_limits<int>::max() ? static_cast<int>(bytes) : 0;
}

}  // namespace

AudioEncoderWebrtcAACImpl::AudioEncoderWebrtcAACImpl()
    : AudioEncoderWebrtcAACImpl(CindralLibrary::DefaultPath()) {}

AudioEncoderWebrtcAACImpl::AudioEncoderWebrtcAACImpl(const base::FilePath& library)
    : library_(library) {}

AudioEncoderWebrtcAACImpl::~AudioEncoderWebrtcAACImpl() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // library_ is a member and outlives this body, so its functions can still be called here.
  if (codec_ && library_.functions().delete_codec)
    library_.functions().delete_codec(codec_);
}

bool AudioEncoderWebrtcAACImpl::Initialize(const AudioEncoderSettings& settings,
                                           AudioHeader* header) {
  DCHECK(thread_checker_.CalledOnValidThread());
  settings_ = settings;
  input_bytes_per_frame_ = InputBytesPerFrame(settings);
  // Filled before the library is tried, so the header is set even when Initialize fails. Every
  // rate other than 48000 gets the 44100 config.
  if (header) {
    const bool at_48k = settings.sample_rate == 48000;
    header->config = at_48k ? Buffer::CopyFrom(kConfig48000, sizeof(kConfig48000))
                            : Buffer::CopyFrom(kConfig44100, sizeof(kConfig44100));
  }
  const CindralLibrary::Functions& f = library_.functions();
  if (!f.create_codec) {
    LOG(INFO) << "bad cindral.dll path";
    return false;
  }
  // A repeated Initialize gives up the earlier codec first; clearing the handle afterwards keeps
  // EncodeFrame and the destructor off it if the new one is refused.
  if (codec_ && f.delete_codec)
    f.delete_codec(codec_);
  codec_ = nullptr;
  const std::string params = AudioCodecParamsText(settings);
  // Without a countable frame size no codec is made, so EncodeFrame never splits PCM into frames
  // of zero bytes.
  if (input_bytes_per_frame_ > 0)
    codec_ = f.create_codec(CDRTC_CODEC_ENCODE, CDRTC_MEDIA_AUDIO, 0, params.c_str(), 0, 0);
  if (!codec_) {
    ReportRtpEncoderEvent(kEventRtpAudioCodecFailed);
    LOG(INFO) << "RTCECreateAudioCodec Error!";
    return false;
  }
  // The area gets its full size before output_ is pointed into it, since resizing could move the
  // storage.
  output_area_.assign(kOutputCapacity, 0);
  output_ = output_area_.data();
  return true;
}

AacFrames AudioEncoderWebrtcAACImpl::EncodeFrame(const scoped_refptr<Buffer>& pcm,
                                                 int64_t /*timestamp_ms*/) {
  DCHECK(thread_checker_.CalledOnValidThread());
  AacFrames frames;
  const CindralLibrary::Functions& f = library_.functions();
  if (!codec_ || !f.codec_process)
    return frames;
  pending_.TakeFrames(pcm, static_cast<size_t>(input_bytes_per_frame_), [&](const uint8_t* frame) {
    int frame_type = CDRTC_FRAME_NONE;
    const int bytes = f.codec_process(codec_, frame, input_bytes_per_frame_, &output_,
                                      kOutputCapacity, &frame_type);
    // One entry per input frame; a count the output area cannot hold gives an empty one.
    const bool valid = bytes > 0 && bytes <= kOutputCapacity && output_ != nullptr;
    frames.push_back(valid ? Buffer::CopyFrom(output_, static_cast<uint32_t>(bytes))
                           : Buffer::CreateEmpty());
    // A null left by the library would otherwise be passed on to the next call as its output area.
    if (output_ == nullptr)
      output_ = output_area_.data();
  });
  return frames;
}

// This encoder yields frames through EncodeFrame alone; PCM given here is dropped and doesn't
// reach pending_.
AacFrames AudioEncoderWebrtcAACImpl::Encode(const scoped_refptr<Buffer>& /*pcm*/) {
  return AacFrames();
}

void AudioEncoderWebrtcAACImpl::SetSsrc(uint32_t ssrc) {
  ssrc_ = ssrc;
}

}  // namespace media
