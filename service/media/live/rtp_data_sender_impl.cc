#include "service/media/live/rtp_data_sender_impl.h"

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "service/media/base/publish_protocol.h"
#include "engine/sessions/ostrel/rtp_upload.h"
#include "service/media/deployment_settings.h"
#include "service/media/live/engine_log_folder.h"
#include "service/media/live/live_param.h"
#include "service/media/live/send_speed.h"
#include "service/media/live_event_handler.h"
#include "service/media/player/network_adapter_address.h"

namespace media {

namespace {

// The engine's publish events.
constexpr unsigned kEventLiving = 101;
constexpr unsigned kEventLivingAgain = 103;
constexpr unsigned kEventFailed = 104;
constexpr int32_t kUploadSucceeded = 1000;
constexpr char kLiveBrokenText[] = "网络错误导致直播中断,错误码:";

std::string AdapterAddressText() {
  char address[kAdapterAddressTextSize] = {};
  return GetAdapterAddress(address) ? address : "";
}

}  // namespace

RTPDataSenderImpl::RTPDataSenderImpl(LiveEventHandler* handler, const base::TickClock* clock)
    : handler_(handler),
      creator_loop_(base::MessageLoopProxy::current()),
      timeline_(clock ? clock : base::DefaultTickClock::GetInstance()) {
  DCHECK(creator_loop_.get());
}

RTPDataSenderImpl::~RTPDataSenderImpl() {
  DCHECK(thread_checker_.CalledOnValidThread());
  Release();
}

void RTPDataSenderImpl::OnInit(base::ThreadEx* /*thread*/) {}
void RTPDataSenderImpl::OnCleanUp(base::ThreadEx* /*thread*/) {}

void RTPDataSenderImpl::Init(bool /*auto_reduce*/, int32_t /*max_send_buffer_length*/) {}
void RTPDataSenderImpl::SetSocketBuffers(int32_t /*send_kib*/, int32_t /*receive_kib*/) {}
void RTPDataSenderImpl::SetExpectedServer(const std::string& /*idc*/,
                                          const std::string& /*ip*/) {}
void RTPDataSenderImpl::SendAudioHeader(const AudioParameters& /*params*/,
                                        const AudioHeader& /*header*/) {}
std::string RTPDataSenderImpl::GetSenderInfo() { return std::string(); }
void RTPDataSenderImpl::DropQueuedFrames(int32_t /*level*/) {}
// The engine draws its own stream identifiers when the live starts.
void RTPDataSenderImpl::SetSsrc(uint32_t /*video_ssrc*/, uint32_t /*audio_ssrc*/) {}

bool RTPDataSenderImpl::Start(const LiveParams& params, bool /*by_alias*/) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A start while live (the page starts again) restarts the road as a stop followed by a
  // start would: the old engine session ends before the new one begins.
  if (adapter_ || send_thread_)
    Stop();
  if (!InitEngine(params))
    return false;
  // The listener goes in before the start: the engine may report 101 at once, and an event
  // delivered before the listener is set reaches no one, so the live would never send.
  adapter_->setLiveEventListener(&RTPDataSenderImpl::OnProcessLiveStatus);
  adapter_->setVideoParam(video_width_, video_height_);
  // Failures show through the engine's events (104).
  adapter_->startLive();
  return true;
}

bool RTPDataSenderImpl::InitEngine(const LiveParams& params) {
  if (adapter_ || send_thread_)
    Release();
  pictures_sent_ = 0;
  audio_frames_sent_ = 0;
  timeline_.Reset();
  gave_up_ = false;
  send_thread_ = std::make_unique<base::ThreadEx>("SendThread", this);
  if (!send_thread_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
    LOG(INFO) << "Create Send Thread Failed!";
    send_thread_.reset();
    return false;
  }
  const OstRtpLiveParam param = MakeLiveParam(params.stream_name, video_bit_rate_,
                                              LiveApiHost(), DefaultUploadToken(),
                                              AdapterAddressText());
  // Each engine session reports through a relay of its own: an event of an earlier session
  // still on its way to this thread finds that session's relay detached, and cannot end or
  // announce the new live.
  event_target_ = new LiveEventTarget(this, creator_loop_);
  event_target_->Register();
  adapter_ = std::make_unique<OstLiveEngineAdapter>(&param);
  SetUpEngineLog();
  return true;
}

void RTPDataSenderImpl::Stop() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // What still waits on the send thread (a busy machine) is handed to the live before it
  // ends: handed to an ended live it would be counted as sent and never leave.
  StopSendThread();
  if (adapter_)
    adapter_->stopLive();
  Release();
}

void RTPDataSenderImpl::StopSendThread() {
  sending_ = false;
  if (send_thread_) {
    // Tasks already queued run first and still find the adapter.
    send_thread_->Stop();
    send_thread_.reset();
    LOG(INFO) << "RTP sender stopped: " << pictures_sent() << " pictures and "
              << audio_frames_sent() << " audio frames sent";
  }
}

void RTPDataSenderImpl::Release() {
  StopSendThread();
  adapter_.reset();
  // The engine session is gone, and with it every event it could still give.
  if (event_target_) {
    event_target_->Detach();
    event_target_ = nullptr;
  }
}

void RTPDataSenderImpl::SendVideoHeader(const VideoCaptureParams& params,
                                        const VideoHeader& /*header*/, int32_t bit_rate) {
  // The engine's packetizer finds SPS and PPS in the stream itself.
  video_width_ = params.width;
  video_height_ = params.height;
  video_bit_rate_ = bit_rate;
  // A live started before the encoder's first header gave the engine no picture size, and the
  // engine sends no video without one: the header hands it over now. A later capture's header
  // comes while the pictures of the one before may still wait on "SendThread": the new size
  // follows them there.
  if (adapter_) {
    if (send_thread_) {
      send_thread_->message_loop_proxy()->PostTask(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RTPDataSenderImpl::SendVideoHeader"),
          base::Bind(&RTPDataSenderImpl::DoSetVideoSize, base::Unretained(this), video_width_,
                     video_height_));
    } else {
      adapter_->setVideoParam(video_width_, video_height_);
    }
    adapter_->getNetworkInterface()->SetVideoExpectBitrate(
        static_cast<unsigned>(LiveParamBitRate(video_bit_rate_)));
  }
}

void RTPDataSenderImpl::SendVideo(const VideoEncodeData& data, bool* drop_advice) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (drop_advice)
    *drop_advice = false;
  if (!send_thread_ || !adapter_)
    return;
  // The advice is handed out, and the picture is sent whatever it says.
  const bool advice = adapter_->dropVideo();
  if (drop_advice)
    *drop_advice = advice;
  if (data.units.empty() || !sending_)
    return;
  const std::optional<int64_t> time = StreamTime(data.capture_session, data.timestamp);
  if (!time)
    return;
  // A viewer opens the stream at a key picture: the pictures before the live's first one
  // refer to pictures the server never got, and a later capture's first pictures may refer to
  // ones before its key picture, encoded in another format.
  if (awaiting_key_picture_) {
    if (!data.key_frame)
      return;
    awaiting_key_picture_ = false;
  }
  VideoEncodeData placed = data;
  placed.timestamp = *time;
  send_thread_->message_loop_proxy()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RTPDataSenderImpl::SendVideo"),
      base::Bind(&RTPDataSenderImpl::DoSendVideo, base::Unretained(this), placed));
}

void RTPDataSenderImpl::SendAudio(const AudioEncodeData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!send_thread_ || !adapter_ || data.frames.empty() || !sending_)
    return;
  const std::optional<int64_t> time = StreamTime(data.capture_session, data.timestamp);
  if (!time)
    return;
  AudioEncodeData placed = data;
  placed.timestamp = *time;
  send_thread_->message_loop_proxy()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RTPDataSenderImpl::SendAudio"),
      base::Bind(&RTPDataSenderImpl::DoSendAudio, base::Unretained(this), placed));
}

std::optional<int64_t> RTPDataSenderImpl::StreamTime(uint32_t capture_session,
                                                     int64_t timestamp) {
  const std::optional<StreamTimeline::Placed> placed =
      timeline_.Place(capture_session, timestamp);
  if (!placed)
    return std::nullopt;
  if (placed->new_capture) {
    LOG(INFO) << "Capture " << capture_session << " goes on in the live's stream at "
              << placed->time << " ms, from its first key picture on";
    awaiting_key_picture_ = true;
    RequestKeyPicture();
  }
  return placed->time;
}

void RTPDataSenderImpl::DoSetVideoSize(int32_t width, int32_t height) {
  adapter_->setVideoParam(width, height);
}

bool RTPDataSenderImpl::CarriesNewCaptureOf(int32_t protocol) const {
  // An engine session that gave up carries nothing more: the new capture gets a new one.
  return protocol == kProtocolRtp && adapter_ && !gave_up_;
}

void RTPDataSenderImpl::DoSendVideo(const VideoEncodeData& data) {
  pictures_sent_.fetch_add(1, std::memory_order_relaxed);
  for (const scoped_refptr<Buffer>& unit : data.units) {
    if (!unit || unit->size() == 0)
      continue;
    OstRtpAVFrame frame{};
    frame.frame_type = 1;
    frame.timestamp_ms = static_cast<uint32_t>(data.timestamp);
    frame.data = unit->data();
    frame.size = static_cast<int>(unit->size());
    frame.is_key = data.key_frame ? 1 : 0;
    adapter_->onFrame(&frame);
  }
}

void RTPDataSenderImpl::DoSendAudio(const AudioEncodeData& data) {
  for (const scoped_refptr<Buffer>& aac : data.frames) {
    if (!aac || aac->size() == 0)
      continue;
    audio_frames_sent_.fetch_add(1, std::memory_order_relaxed);
    OstRtpAVFrame frame{};
    frame.frame_type = 0;
    frame.timestamp_ms = static_cast<uint32_t>(data.timestamp);
    frame.data = aac->data();
    frame.size = static_cast<int>(aac->size());
    frame.is_key = 1;
    adapter_->onFrame(&frame);
  }
}

float RTPDataSenderImpl::GetSendSpeed(int32_t* first, int32_t* second) {
  DCHECK(thread_checker_.CalledOnValidThread());
  const ostrel::SenderReport* report = nullptr;
  if (adapter_) {
    if (ostrel::RTPUpload* upload = adapter_->getNetworkInterface())
      report = upload->GetSenderReport();
  }
  ReadSendSpeed(report, &send_speed_, first, second);
  return send_speed_;
}

bool RTPDataSenderImpl::IsDropVideo() { return adapter_ ? adapter_->dropVideo() : false; }

void RTPDataSenderImpl::EnableInteractive(bool on) {
  if (adapter_)
    adapter_->enableInteractive(on);
}

// static
void RTPDataSenderImpl::OnProcessLiveStatus(OstLiveEngineAdapter* /*adapter*/, unsigned code,
                                            const char* /*text*/) {
  LiveEventTarget::Post(code);
}

void RTPDataSenderImpl::OnNetCallback(unsigned code) {
  DCHECK(thread_checker_.CalledOnValidThread());
  LOG(INFO) << "Net Callback:" << code;
  switch (code) {
    case kEventLiving:
      if (handler_) {
        handler_->OnLiveStarted();
        handler_->OnUploadStatus(kUploadSucceeded, std::string());
      }
      sending_ = true;
      awaiting_key_picture_ = true;
      RequestKeyPicture();
      break;
    case kEventFailed:
      if (handler_)
        handler_->OnLiveError(static_cast<int32_t>(code),
                              kLiveBrokenText + std::to_string(code));
      sending_ = false;
      gave_up_ = true;
      break;
    case kEventLivingAgain:
      // The session reconnected: the pictures of the outage never reached the server, and the
      // ones that follow refer to them. Its viewers go on from the next key picture.
      if (sending_) {
        awaiting_key_picture_ = true;
        RequestKeyPicture();
      }
      break;
    default:
      // 100 connecting and 102 reconnecting change nothing; any other code is only logged.
      break;
  }
}

}  // namespace media
