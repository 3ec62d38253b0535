/*
 * Sits between the encode context and the data sender: while it lives it is the context's observer
 * and live call, and passes encoder output to the current sender. Init() draws the identifiers,
 * gives them to the context and replaces the sender. Before the first Init(), or when no sender
 * could be made, the encoder callbacks drop their data silently.
 */
#include "service/media/live/live_startup.h"

#include <utility>

#include "base/bind.h"
#include "base/logging.h"
#include "service/media/base/local_profile.h"
#include "service/media/encoder/encode_context.h"

namespace media {

LiveStartup::LiveStartup(EncodeContext* encode_context, LiveEventHandler* handler,
                         Random15Source random)
    : encode_context_(encode_context),
      creator_loop_(base::MessageLoopProxy::current()),
      handler_(handler),
      random_(std::move(random)) {
  DCHECK(creator_loop_.get());
  if (encode_context_) {
    encode_context_->AddObserver(this);
    encode_context_->set_live_call(this);
  }
}

LiveStartup::~LiveStartup() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The context was given raw pointers to this object, so both are withdrawn before the members
  // go.
  if (encode_context_) {
    encode_context_->RemoveObserver(this);
    encode_context_->set_live_call(nullptr);
  }
  data_sender_ = nullptr;
}

EncodeContextComponent* LiveStartup::encode_context() { return encode_context_; }

void LiveStartup::Init(bool auto_reduce, int32_t max_send_buffer_length) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Each identifier differs from its predecessor, and the video one from the new audio one.
  audio_ssrc_ = DrawStreamIdentifier(random_, audio_ssrc_, audio_ssrc_);
  // Has to follow the audio draw, whose new value it must avoid. On the first Init() audio avoids
  // its initial 2, and video avoids the new audio value and its own initial 1.
  video_ssrc_ = DrawStreamIdentifier(random_, audio_ssrc_, video_ssrc_);
  if (encode_context_)
    encode_context_->SetStreamIdentifiers(video_ssrc_, audio_ssrc_);
  // The assignment lets go of the former sender even when Create() returns null, so a failed
  // Init() leaves no old sender in use.
  data_sender_ = DataSender::Create(handler_, LocalProfile::GetInstance()->GetProtocol());
  if (!data_sender_)
    return;
  if (encode_context_) {
    // Tasks may hold the sender beyond the context's life; through the weak pointer a late request
    // then does nothing.
    data_sender_->set_key_picture_request(
        base::Bind(&EncodeContext::RequestKeyPicture, encode_context_->AsWeakPtr()));
  }
  data_sender_->SetSsrc(video_ssrc_, audio_ssrc_);
  data_sender_->Init(auto_reduce, max_send_buffer_length);
}

void LiveStartup::OnVideoEncodeHeader(const VideoCaptureParams& params,
                                      const VideoHeader& header, int32_t bit_rate) {
  if (data_sender_)
    data_sender_->SendVideoHeader(params, header, bit_rate);
}

void LiveStartup::OnVideoEncodeCompleted(const VideoEncodeData& data) {
  bool drop_advice = false;  // Not looked at: the sender sends every picture.
  if (data_sender_)
    data_sender_->SendVideo(data, &drop_advice);
}

void LiveStartup::OnAudioEncodeHeader(const AudioParameters& params,
                                      const AudioHeader& header) {
  if (data_sender_)
    data_sender_->SendAudioHeader(params, header);
}

void LiveStartup::OnAudioEncodeCompleted(const AudioEncodeData& data) {
  if (data_sender_)
    data_sender_->SendAudio(data);
}

bool LiveStartup::ShouldDropVideo() { return data_sender_ ? data_sender_->IsDropVideo() : false; }

void LiveStartup::UpdateTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                                    int32_t reserved) {
  if (encode_context_)
    encode_context_->UpdateTargetRates(bit_rate, fraction_lost, rtt, reserved);
}

}  // namespace media
