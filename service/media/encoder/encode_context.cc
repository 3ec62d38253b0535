/*
 * Carries captured pictures and sound from the creating thread to encoders on a thread of their
 * own, and brings the results back to the observers. Capture calls become tasks tagged with the
 * current capture and pass through the backlog in the order given; results return as posts bound
 * to a weak pointer. The encoders, their settings and the per-capture state belong to the encode
 * thread, the observers and the current tag to the creating thread. StartThread has to succeed
 * before anything is posted, and data is encoded only after its format has been initialised.
 */
#include "service/media/encoder/encode_context.h"

#include <algorithm>
#include <utility>

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/location.h"
#include "base/logging.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/audio_encoder_settings.h"

namespace media {

namespace {

// Audio packets that keep their capture time before the audio delay is applied.
constexpr int64_t kUndelayedAudioPackets = 10;

// One and a half bytes per pixel: 640x480 gives 460800. The product is formed in 64 bits, and a
// size that does not fit 32 bits gives 0, which makes OnEncodeVideo refuse every picture.
uint32_t PictureBytesOf(int32_t width, int32_t height) {
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 / 2;
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

bool HasBytes(const scoped_refptr<Buffer>& buffer) { return buffer && buffer->size() > 0; }

// Read by posts that need not wake the creating thread: nothing there ever waits for them.
const std::atomic<bool> kNothingWaits{false};

}  // namespace

// static
EncodeContext::EncoderMakers EncodeContext::DefaultEncoderMakers() {
  // Both makers are handed the capture's protocol, so the kind of encoder is chosen again at each
  // initialisation.
  EncoderMakers makers;
  makers.video = &VideoEncoder::CreateFor;
  makers.audio = &AudioEncoder::CreateFor;
  return makers;
}

// The constructing thread needs a message loop, as every notification is posted to it. weak_this_
// is taken once here, so that the encode thread can copy it into its posts without using the
// factory.
EncodeContext::EncodeContext(EncoderMakers makers, const EncodeBacklog::Limits& limits)
    : creator_loop_(base::MessageLoopProxy::current()),
      encode_thread_("EncodeThread", this),
      backlog_(limits),
      makers_(std::move(makers)),
      weak_factory_(this),
      weak_this_(weak_factory_.GetWeakPtr()) {
  DCHECK(creator_loop_.get());
}

// Stopping the thread comes first because its tasks hold an unretained pointer to this object; the
// members may go only when none of them can run any more. Notifications still queued on the
// creating thread hold the weak pointer and are not run.
EncodeContext::~EncodeContext() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The tasks queued ahead of the stop still run; the clean-up destroys the encoders there.
  encode_thread_.Stop();
  DCHECK(creator_loop_.get());
  DCHECK(!encode_thread_.IsRunning());
  backlog_.Clear();
  hand_over_.clear();
  audio_encoder_.reset();
  video_encoder_.reset();
}

bool EncodeContext::StartThread() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A drop level set before this call is lost; each start begins at 0.
  drop_level_.store(0, std::memory_order_relaxed);
  if (!encode_thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
    LOG(INFO) << "Create Encode Thread Failed!";
    return false;
  }
  return true;
}

scoped_refptr<base::MessageLoopProxy> EncodeContext::encode_loop() const {
  return encode_thread_.IsRunning() ? encode_thread_.message_loop_proxy() : nullptr;
}

uint32_t EncodeContext::capture_session() const {
  DCHECK(thread_checker_.CalledOnValidThread());
  return current_.session;
}

// Takes its place behind the work already waiting, so pictures given earlier are encoded before
// the change and an initialisation given later sees it.
void EncodeContext::SetVideoEncodeParams(const VideoEncodeParams& params) {
  PostControl(base::Bind(&EncodeContext::ApplyVideoEncodeParams, base::Unretained(this),
                         params));
}

void EncodeContext::SetFrameDropLevel(int32_t level) {
  // Does not queue, unlike the settings: it also affects pictures already waiting. No other data
  // depends on this number, so relaxed order is enough.
  drop_level_.store(level, std::memory_order_relaxed);
}

void EncodeContext::AddObserver(EncodeObserver* observer) {
  DCHECK(thread_checker_.CalledOnValidThread());
  observers_.AddObserver(observer);
}

void EncodeContext::RemoveObserver(EncodeObserver* observer) {
  DCHECK(thread_checker_.CalledOnValidThread());
  observers_.RemoveObserver(observer);
}

// The encoders are given these numbers when they are made, so a change reaches a running capture
// only at its next initialisation.
void EncodeContext::SetStreamIdentifiers(uint32_t video_ssrc, uint32_t audio_ssrc) {
  video_ssrc_.store(video_ssrc, std::memory_order_relaxed);
  audio_ssrc_.store(audio_ssrc, std::memory_order_relaxed);
}

void EncodeContext::UpdateTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                                      int32_t reserved) {
  PostControl(base::Bind(&EncodeContext::ApplyTargetRates, base::Unretained(this), bit_rate,
                         fraction_lost, rtt, reserved));
}

// The number of the last picture the observers were told of goes along, so that the encode thread
// can see whether a newer key picture is already on its way. Without a running thread the request
// is ignored.
void EncodeContext::RequestKeyPicture() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!encode_thread_.IsRunning())
    return;
  PostControl(base::Bind(&EncodeContext::ApplyKeyPictureRequest, base::Unretained(this),
                         current_, pictures_told_));
}

// The new session number separates this capture from the one before on both threads: EnterCapture
// starts fresh state for it, and the notifications check it on each result. The protocol is read
// once here, so all tasks of a capture take the same road.
void EncodeContext::OnCaptureStarted() {
  DCHECK(thread_checker_.CalledOnValidThread());
  ++current_.session;
  current_.protocol = LocalProfile::GetInstance()->GetProtocol();
  pictures_captured_ = 0;
  pictures_told_ = 0;
}

// The closing task queues behind the pictures still waiting, so those are encoded first. The count
// is bound by value before it is set to zero; a second stop without new pictures therefore reports
// none.
void EncodeContext::OnCaptureStopped() {
  if (!encode_thread_.IsRunning())
    return;
  PostControl(base::Bind(&EncodeContext::CloseCapture, base::Unretained(this), current_,
                         pictures_captured_));
  pictures_captured_ = 0;
}

void EncodeContext::OnVideoInitialized(const VideoCaptureParams& params) {
  PostControl(base::Bind(&EncodeContext::InitVideoEncoder, base::Unretained(this), current_,
                         params));
}

// Counted before the backlog can drop it, so the closing log can set captured against encoded and
// dropped pictures. The timestamp, in microseconds, is what the backlog measures its span by.
void EncodeContext::OnVideoReceived(const VideoCaptureData& data) {
  ++pictures_captured_;
  PostToEncoder(EncodeBacklog::Kind::kPicture, data.timestamp,
                base::Bind(&EncodeContext::OnEncodeVideo, base::Unretained(this), current_,
                           data));
}

void EncodeContext::OnAudioInitialized(const AudioParameters& params) {
  PostControl(base::Bind(&EncodeContext::InitAudioEncoder, base::Unretained(this), current_,
                         params));
}

void EncodeContext::OnAudioReceived(const AudioCaptureData& data) {
  PostToEncoder(EncodeBacklog::Kind::kAudio, data.timestamp,
                base::Bind(&EncodeContext::OnEncodeAudio, base::Unretained(this), current_,
                           data));
}

// Sound from this source shares the audio encoder with the other audio calls; an initialisation
// from either one replaces it.
void EncodeContext::OnWasapiAudioInitialized(const AudioParameters& params) {
  OnAudioInitialized(params);
}

void EncodeContext::OnWasapiAudioReceived(const AudioCaptureData& data) {
  OnAudioReceived(data);
}

// The time 0 is never compared, because the backlog bounds pictures and audio only.
void EncodeContext::PostControl(const base::Closure& task) {
  PostToEncoder(EncodeBacklog::Kind::kControl, 0, task);
}

void EncodeContext::PostToEncoder(EncodeBacklog::Kind kind, int64_t capture_time_us,
                                  const base::Closure& task) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A task for a thread that does not run is a programming error of the caller.
  DCHECK(encode_thread_.IsRunning());
  // Where DCHECKs are compiled out, the task is dropped here before it can enter a backlog that
  // nobody empties.
  if (!encode_thread_.IsRunning())
    return;
  const bool run_needed = backlog_.Add(kind, capture_time_us, task);
  // The rule is asked at every add, even when the backlog needs no new run. Its answer is no post
  // at all, a post that wakes the encode thread, or one that waits until that thread is awake for
  // something else.
  const EncoderWakeRule::Post post = wake_rule_.Next(kind, run_needed);
  if (post == EncoderWakeRule::Post::kNone)
    return;
  const base::Closure run = base::Bind(&EncodeContext::RunBacklog, base::Unretained(this));
  const auto from = FROM_HERE_WITH_EXPLICIT_FUNCTION("media::EncodeContext::PostToEncoder");
  if (post == EncoderWakeRule::Post::kWaking)
    encode_thread_.message_loop_proxy()->PostTask(from, run);
  else
    encode_thread_.message_loop_proxy()->PostTaskWakingIf(from, run, kNothingWaits);
}

void EncodeContext::PostToCreator(const char* function_name, const base::Closure& task) {
  creator_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION(function_name), task);
}

void EncodeContext::PostAudioToCreator(const char* function_name, AudioEncodeData record) {
  // An audio record waits in its place in the creating thread's queue, behind what came before
  // and ahead of what follows, until that thread wakes for other work: while a capture runs its
  // sound wakes that thread at least every CaptureWakeGate::kAudioWakeInterval, and the
  // sound's own records (most of which carry no AAC frame yet) would otherwise wake it once
  // more each, for less work than the wake-up costs.
  creator_loop_->PostTaskWakingIf(
      FROM_HERE_WITH_EXPLICIT_FUNCTION(function_name),
      base::Bind(&EncodeContext::NotifyAudioEncodeCompleted, weak_this_, std::move(record)),
      kNothingWaits);
}

void EncodeContext::OnInit(base::ThreadEx* thread) { DCHECK(thread); }

void EncodeContext::OnCleanUp(base::ThreadEx* thread) {
  DCHECK(thread);
  DestroyEncoders();
}

bool EncodeContext::OnEncodeThread() const {
  return encode_thread_.message_loop() == base::MessageLoop::current();
}

// A run that finds the backlog empty ends at its first Take, so one posted in excess does no work.
void EncodeContext::RunBacklog() {
  DCHECK(OnEncodeThread());
  // One task runs what waits, also what is added meanwhile; the next Add after the backlog
  // was found empty posts it again.
  for (base::Closure task = backlog_.Take(); !task.is_null(); task = backlog_.Take())
    task.Run();
}

// The initialisation and data tasks enter their capture through here. The first one with a new
// session number resets the time base, the counts, the audio delay and the closed mark together.
// The tag comes from the task and not from current_, which belongs to the creating thread and may
// already name a later capture.
EncodeContext::CaptureState& EncodeContext::EnterCapture(const CaptureTag& tag) {
  DCHECK(OnEncodeThread());
  if (capture_.tag.session != tag.session) {
    capture_ = CaptureState();
    capture_.tag = tag;
  }
  return capture_;
}

void EncodeContext::ApplyVideoEncodeParams(const VideoEncodeParams& params) {
  DCHECK(OnEncodeThread());
  // Width, height and frame rate come from the capture format at the next initialisation.
  video_settings_.encode = params;
}

// Needs a video encoder; the callers have one in hand.
void EncodeContext::PublishStatistics() {
  statistics_.Publish(video_encoder_->GetFrameRate(), video_encoder_->GetBitrate(),
                      video_encoder_->GetPSNR());
}

// Runs again whenever the capture format changes, each time with a new encoder. The bit rate and
// preset come from the last ApplyVideoEncodeParams, the size and frame rate from the format given
// here.
void EncodeContext::InitVideoEncoder(const CaptureTag& tag, const VideoCaptureParams& params) {
  DCHECK(OnEncodeThread());
  EnterCapture(tag);
  // An invalid format leaves the present encoder and its settings as they are.
  if (!params.IsValid())
    return;
  video_encoder_ = makers_.video(tag.protocol);
  video_encoder_->SetSsrc(video_ssrc());
  video_settings_.width = params.width;
  video_settings_.height = params.height;
  video_settings_.frame_rate = params.frame_rate;
  picture_bytes_ = PictureBytesOf(params.width, params.height);
  // The queue's counter has to restart with the encoder, whose pts values are matched against it.
  // Entries left from the old encoder would give their times to the new one's pictures.
  x264_inputs_.Clear();
  VideoHeader header;
  video_ready_ = video_encoder_->Initialize(video_settings_, &header);
  // Set after Initialize, which is handed the header to fill.
  header.capture_session = tag.session;
  // After a failure the encoder object stays but video_ready_ keeps pictures from it, and the
  // observers get no header.
  if (video_ready_) {
    PublishStatistics();
    PostToCreator("media::EncodeContext::InitVideoEncoder",
                  base::Bind(&EncodeContext::NotifyVideoEncodeHeader, weak_this_, params, header,
                             video_settings_.encode.bit_rate));
  }
}

void EncodeContext::InitAudioEncoder(const CaptureTag& tag, const AudioParameters& params) {
  DCHECK(OnEncodeThread());
  // Kept with the capture rather than the encoder; OnEncodeAudio adds it to the timestamps later.
  EnterCapture(tag).audio_delay_ms = params.delay();
  audio_encoder_ = makers_.audio(tag.protocol);
  audio_encoder_->SetSsrc(audio_ssrc());
  AudioEncoderSettings settings;
  settings.sample_rate = params.sample_rate();
  settings.channels = params.channels();
  settings.bits_per_sample = params.bits_per_sample();
  settings.bit_rate = params.bit_rate();
  AudioHeader header;
  audio_ready_ = audio_encoder_->Initialize(settings, &header);
  header.capture_session = tag.session;
  if (audio_ready_) {
    PostToCreator("media::EncodeContext::InitAudioEncoder",
                  base::Bind(&EncodeContext::NotifyAudioEncodeHeader, weak_this_, params,
                             header));
  }
}

// The first picture or audio packet accepted sets the zero for both kinds, which keeps them on one
// clock. If sound starts at 5000000 us, a picture at 5040000 us is sent as 40 ms.
void EncodeContext::StartTimeBase(CaptureState& capture, int64_t timestamp) {
  if (!capture.first_unit_seen) {
    capture.first_unit_seen = true;
    capture.base_time = timestamp;
  }
}

// There are two roads. For RTP the encoder is given milliseconds since the time base, and its
// record is posted at once. Otherwise the encoder may hold pictures back, so the capture time is
// found through x264_inputs_, the drop rule is applied and the record goes through the hand-over
// list.
void EncodeContext::OnEncodeVideo(const CaptureTag& tag, const VideoCaptureData& data) {
  DCHECK(OnEncodeThread());
  CaptureState& capture = EnterCapture(tag);
  // Both tests are needed: closing a capture removes the encoder but leaves video_ready_ as it
  // was, and a failed Initialize leaves an encoder that is not ready.
  if (!video_encoder_ || !video_ready_)
    return;
  // A picture of another size than the encoder's is not one it can read whole.
  if (!HasBytes(data.data) || data.data->size() > picture_bytes_)
    return;
  // Comes after the checks, so a refused picture does not set the time base.
  StartTimeBase(capture, data.timestamp);
  if (tag.protocol == kProtocolRtp) {
    const int64_t ms = (data.timestamp - capture.base_time) / 1000;
    VideoEncodeData record = video_encoder_->EncodeFrame(data.data, ms);
    record.timestamp = ms;
    record.capture_session = tag.session;
    PublishStatistics();
    // A record without units is still posted, but does not advance the picture number.
    if (!record.units.empty())
      CountPictureHandedOn(capture, record.key_frame);
    PostToCreator("media::EncodeContext::OnEncodeVideo",
                  base::Bind(&EncodeContext::NotifyVideoEncodeCompleted, weak_this_,
                             std::move(record), capture.pictures_encoded));
    return;
  }
  // Pushed before Encode, because the encoder may return this very picture at once, and for every
  // input, even one that yields nothing, so that the counters stay in step.
  x264_inputs_.Push(data.timestamp);
  VideoEncodeData record = video_encoder_->Encode(data.data);
  PublishStatistics();
  if (record.units.empty())
    return;
  // Taken before the drop rule decides, so that a picture dropped there does not stay behind in
  // the queue.
  record.timestamp = x264_inputs_.Take(record.pts, data.timestamp);
  record.capture_session = tag.session;
  // A picture refused here is not counted, so the numbers run without gaps over those handed on.
  if (!drop_rule_.Pass(record.key_frame, drop_level_.load(std::memory_order_relaxed)))
    return;
  CountPictureHandedOn(capture, record.key_frame);
  MediaData hand_over;
  hand_over.is_video = true;
  hand_over.key = record.timestamp;
  hand_over.picture_number = capture.pictures_encoded;
  hand_over.video = std::move(record);
  SetMediaDataByDesc(hand_over);
}

// Numbers start at 1 in each capture. With last_key_picture at its initial value or at an older
// number, ApplyKeyPictureRequest knows that no newer key picture is under way.
void EncodeContext::CountPictureHandedOn(CaptureState& capture, bool key_picture) {
  ++capture.pictures_encoded;
  if (key_picture)
    capture.last_key_picture = capture.pictures_encoded;
}

void EncodeContext::OnEncodeAudio(const CaptureTag& tag, const AudioCaptureData& data) {
  DCHECK(OnEncodeThread());
  CaptureState& capture = EnterCapture(tag);
  if (!audio_encoder_ || !audio_ready_)
    return;
  StartTimeBase(capture, data.timestamp);
  ++capture.audio_unit_count;
  int64_t time = data.timestamp;
  // The first ten packets keep their own time and the eleventh is the first to be delayed; from
  // then on the flag keeps the delay on. The delay is in milliseconds and the time in
  // microseconds: 50 ms moves 2000000 to 2050000.
  if (capture.audio_unit_count > kUndelayedAudioPackets || capture.audio_delay_applied) {
    time = data.timestamp + static_cast<int64_t>(capture.audio_delay_ms) * 1000;
    capture.audio_unit_count = 0;
    capture.audio_delay_applied = true;
  }
  AudioEncodeData record;
  record.level = data.level;
  record.capture_session = tag.session;
  if (tag.protocol == kProtocolRtp) {
    // The delay is not applied on this road.
    const int64_t ms = (data.timestamp - capture.base_time) / 1000;
    record.frames = audio_encoder_->EncodeFrame(data.data, ms);
    record.timestamp = ms;
    PostAudioToCreator("media::EncodeContext::OnEncodeAudio", std::move(record));
    return;
  }
  // The record goes on even when the encoder returns no frames, so the sound level still reaches
  // the observers.
  record.frames = audio_encoder_->Encode(data.data);
  record.timestamp = time;
  MediaData hand_over;
  hand_over.is_video = false;
  hand_over.key = time;
  hand_over.audio = std::move(record);
  SetMediaDataByDesc(hand_over);
}

// Adds one record and sends on the one with the smallest key, so the list does not grow from call
// to call. Keys are capture times in microseconds for both kinds; the stable sort keeps records
// with equal times in the order they came.
void EncodeContext::SetMediaDataByDesc(const MediaData& record) {
  DCHECK(OnEncodeThread());
  hand_over_.push_back(record);
  std::stable_sort(hand_over_.begin(), hand_over_.end(),
                   [](const MediaData& a, const MediaData& b) { return a.key < b.key; });
  if (hand_over_.empty())
    return;
  // Copied out before the erase, which would leave a reference dangling.
  const MediaData first = hand_over_.front();
  hand_over_.erase(hand_over_.begin());
  if (first.is_video) {
    PostToCreator("media::EncodeContext::SetMediaDataByDesc",
                  base::Bind(&EncodeContext::NotifyVideoEncodeCompleted, weak_this_,
                             first.video, first.picture_number));
  } else {
    PostAudioToCreator("media::EncodeContext::SetMediaDataByDesc", first.audio);
  }
}

void EncodeContext::CloseCapture(const CaptureTag& tag, int64_t pictures_captured) {
  DCHECK(OnEncodeThread());
  // Taken even when nothing is logged below, so that the counts start again for the next capture.
  const EncodeBacklog::Dropped dropped = backlog_.TakeDropped();
  // A capture none of whose tasks reached this thread encoded nothing.
  const bool reached = capture_.tag.session == tag.session;
  // A repeated close of the same capture logs nothing, nor does a capture without pictures taken
  // or dropped. When the capture was not reached, capture_ still describes an earlier one, so 0 is
  // logged in place of its count.
  if (!(reached && capture_.closed) && (pictures_captured > 0 || dropped.pictures > 0)) {
    LOG(INFO) << "Encoders closed: " << pictures_captured << " pictures captured, "
              << (reached ? capture_.pictures_encoded : 0) << " encoded and handed on; "
              << dropped.pictures << " pictures and " << dropped.audio_packets
              << " audio packets dropped behind the encoder";
  }
  // Marking an unreached capture would set the flag on the state of another one.
  if (reached)
    capture_.closed = true;
  DestroyEncoders();
}

// The statistics and held capture times describe the encoder that goes, so they go with it.
// Pictures it still held back are not handed on.
void EncodeContext::DestroyEncoders() {
  audio_encoder_.reset();
  video_encoder_.reset();
  statistics_.Clear();
  x264_inputs_.Clear();
}

void EncodeContext::ApplyTargetRates(int32_t bit_rate, int32_t fraction_lost, int32_t rtt,
                                     int32_t reserved) {
  DCHECK(OnEncodeThread());
  // Rates that arrive while there is no encoder are dropped, not kept for the next one.
  if (video_encoder_)
    video_encoder_->UpdateTargetRates(bit_rate, fraction_lost, rtt, reserved);
}

// If the asker was told of picture 40 and the last key picture is 42, that one is already on its
// way and nothing is asked. If it is 38, the encoder is asked for a new one.
void EncodeContext::ApplyKeyPictureRequest(const CaptureTag& tag, int64_t seen) {
  DCHECK(OnEncodeThread());
  // The encoder of an earlier capture is not the one the publisher gets pictures from.
  if (!video_encoder_ || capture_.tag.session != tag.session)
    return;
  // A key picture handed on after the last the asker was told of is the next it gets; the
  // encoder knows of those it holds.
  if (capture_.last_key_picture <= seen)
    video_encoder_->RequestKeyPicture();
}

// The notifications run behind whatever the creating thread did meanwhile: a capture that
// ended there may still have headers and records on their way.
void EncodeContext::NotifyVideoEncodeHeader(const VideoCaptureParams& params,
                                            const VideoHeader& header, int32_t bit_rate) {
  if (IsCurrent(header.capture_session))
    FOR_EACH_OBSERVER(EncodeObserver, observers_, OnVideoEncodeHeader(params, header, bit_rate));
}

void EncodeContext::NotifyAudioEncodeHeader(const AudioParameters& params,
                                            const AudioHeader& header) {
  if (IsCurrent(header.capture_session))
    FOR_EACH_OBSERVER(EncodeObserver, observers_, OnAudioEncodeHeader(params, header));
}

void EncodeContext::NotifyVideoEncodeCompleted(const VideoEncodeData& data, int64_t number) {
  if (!IsCurrent(data.capture_session))
    return;
  // Set before the observers run, so that one asking for a key picture from within its callback
  // sends the number of this very picture.
  pictures_told_ = number;
  FOR_EACH_OBSERVER(EncodeObserver, observers_, OnVideoEncodeCompleted(data));
}

void EncodeContext::NotifyAudioEncodeCompleted(const AudioEncodeData& data) {
  if (IsCurrent(data.capture_session))
    FOR_EACH_OBSERVER(EncodeObserver, observers_, OnAudioEncodeCompleted(data));
}

}  // namespace media
