#include "service/media/media_provider_impl.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop_proxy.h"
#include "platform/dshow/dshow_classes.h"
#include "platform/report/report_api.h"
#include "platform/wasapi/wasapi_classes.h"
#include "service/media/alias_list.h"
#include "service/media/base/local_profile.h"
#include "service/media/capture/capture_request.h"
#include "service/media/capture_router_component.h"
#include "service/media/capture_startup_component.h"
#include "service/media/data_sender_component.h"
#include "service/media/deployment_settings.h"
#include "service/media/device_accessor_impl.h"
#include "service/media/encode_context_component.h"
#include "service/media/live_startup_component.h"
#include "service/media/media_delegate.h"
#include "service/media/pipeline_component_factory.h"
#include "service/media/player_component.h"
#include "service/media/preview_switch.h"
#include "service/media/record_startup_component.h"
#include "service/media/renderer_component.h"

namespace media {

namespace {

// A play without the page's parameters uses the engine's own application.
constexpr char kDefaultPlayAppId[] = "101";
constexpr float kListedAliasVolume = 0.5f;
// The statistics report that carries the encoder's PSNR at the end of a live.
constexpr int32_t kStatisticsReportKind = 2;
constexpr int32_t kPsnrReportCode = 0;
// Every preview in portrait mode is one cell of this size.
constexpr int32_t kPortraitPreviewWidth = 360;
constexpr int32_t kPortraitPreviewHeight = 640;
// One buffer of capture audio is 12.5 ms.
constexpr uint32_t kBuffersPerSecond = 80;
// The live error of a live that finds no capture to publish and cannot run one (also before
// the page set any devices).
constexpr int32_t kCaptureNotRunningCode = 0;
constexpr char kCaptureNotRunningText[] = "音视频设备启动失败，请查看是否有其他程序占用！";
// The live error of a live whose sender cannot start (its thread cannot run); the words the
// page shows for a broken live.
constexpr int32_t kSenderNotStartedCode = 0;
constexpr char kSenderNotStartedText[] = "网络错误导致直播中断,请重试";

CaptureRequest MakeCaptureRequest(const MediaParams& p) {
  CaptureRequest request;
  request.video = VideoCaptureParams(p.width, p.height, p.frame_rate, PIXEL_FORMAT_I420,
                                     p.limit_width);
  const ChannelLayout layout = GuessChannelLayout(p.channels);
  request.audio.Reset(layout, ChannelLayoutToChannelCount(layout), p.sample_rate,
                      p.bits_per_sample,
                      static_cast<int32_t>(static_cast<uint32_t>(p.sample_rate) / kBuffersPerSecond));
  request.audio.set_delay(p.audio_process.audio_delay);
  request.audio.set_gain(p.audio_process.audio_gain);
  request.audio.set_equalizer_mode(p.audio_process.equalizer_mode);
  request.audio.set_processing_on(p.audio_process.process_open);
  request.audio.set_bit_rate(p.audio_process.audio_bit_rate);
  return request;
}

// The PSNR as the report's integer, truncated toward zero; a value beyond the integer's range
// gives its limit.
int32_t PsnrReportValue(double psnr) {
  if (!(psnr < static_cast<double>(std::numeric_limits<int32_t>::max())))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(psnr);
}

bool HasText(const char* text) { return text && text[0]; }

}  // namespace

// The router's face of the delegate: its device result goes through the provider, which
// knows whether the page asked for that capture; anything else goes straight on.
class MediaProviderImpl::RouterDelegate final : public MediaDelegate {
 public:
  explicit RouterDelegate(MediaProviderImpl* provider) : provider_(provider) {}

  void OnVolume(double level) override {
    if (MediaDelegate* delegate = provider_->delegate_) delegate->OnVolume(level);
  }
  void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) override {
    if (MediaDelegate* delegate = provider_->delegate_)
      delegate->OnRender(data, length, width, height);
  }
  void OnLiveStatus(bool success, const std::string& message) override {
    if (MediaDelegate* delegate = provider_->delegate_) delegate->OnLiveStatus(success, message);
  }
  void OnDeviceResult(int32_t width, int32_t height) override {
    provider_->OnRouterDeviceResult(width, height);
  }
  void OnUploadStatus(int32_t code, const std::string& message) override {
    if (MediaDelegate* delegate = provider_->delegate_) delegate->OnUploadStatus(code, message);
  }
  void OnPlayStatus(int32_t code, const std::string& message) override {
    if (MediaDelegate* delegate = provider_->delegate_) delegate->OnPlayStatus(code, message);
  }

 private:
  MediaProviderImpl* const provider_;
};

std::unique_ptr<MediaProvider> MediaProvider::Create(MediaDelegate* delegate) {
  return std::make_unique<MediaProviderImpl>(delegate,
                                             std::make_unique<PipelineComponentFactory>());
}

MediaProviderImpl::MediaProviderImpl(MediaDelegate* delegate,
                                     std::unique_ptr<MediaComponentFactory> factory)
    : MediaProviderImpl(delegate, std::move(factory), LocalProfile::GetInstance()) {}

MediaProviderImpl::MediaProviderImpl(MediaDelegate* delegate,
                                     std::unique_ptr<MediaComponentFactory> factory,
                                     LocalProfile* local_profile)
    : delegate_(delegate),
      local_profile_(local_profile),
      factory_(std::move(factory)),
      router_delegate_(std::make_unique<RouterDelegate>(this)),
      device_accessor_(std::make_unique<DeviceAccessorImpl>()),
      capture_dispatch_router_(factory_->CreateCaptureRouter(router_delegate_.get())),
      render_frame_(factory_->CreateRenderer(this)),
      preview_switch_(render_frame_ ? std::make_unique<PreviewSwitch>(render_frame_.get())
                                    : nullptr),
      encode_context_(factory_->CreateEncodeContext()) {}

MediaProviderImpl::~MediaProviderImpl() {
  DCHECK(thread_checker_.CalledOnValidThread());
  player_.reset();
  record_startup_.reset();
  live_startup_.reset();
  capture_startup_.reset();
  encode_context_.reset();
  preview_switch_.reset();
  render_frame_.reset();
  capture_dispatch_router_.reset();
  device_accessor_.reset();
}

bool MediaProviderImpl::Initialize() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The platform's device layers: the synthetic devices of the process's device script and
  // the audio endpoints. Vector routines choose their CPU variant themselves here, and
  // sockets need no start-up.
  dshow::RegisterClasses();
  wasapi::RegisterClasses();

  if (device_accessor_->Enumerate()) {
    device_accessor_->EnumerateSpeakers();
    device_accessor_->SortVideoDevicesUsbFirst();
  }

  if (render_frame_) render_frame_->StartThread();
  if (encode_context_) encode_context_->StartThread();
  if (capture_dispatch_router_) {
    if (preview_switch_) capture_dispatch_router_->AddObserver(preview_switch_.get());
    if (encode_context_) capture_dispatch_router_->AddObserver(encode_context_.get());
  }

  live_startup_.reset();
  live_startup_ = factory_->CreateLiveStartup(encode_context_.get(), this);
  record_startup_.reset();
  record_startup_ = factory_->CreateRecordStartup(encode_context_.get());
  player_.reset();
  player_ = factory_->CreatePlayer(delegate_, render_frame_.get());
  return true;
}

void MediaProviderImpl::Uninitialize() {
  DCHECK(thread_checker_.CalledOnValidThread());
  live_startup_.reset();
  record_startup_.reset();
  capture_startup_.reset();
}

DeviceAccessor* MediaProviderImpl::GetDeviceAccessor() { return device_accessor_.get(); }

void MediaProviderImpl::SetVolume(double level) {
  if (!capture_startup_) return;
  // A microphone without a mixer control is turned down in software instead.
  if (!capture_startup_->SetVolume(level) && capture_dispatch_router_)
    capture_dispatch_router_->SetProcessorMixGain(level);
}

double MediaProviderImpl::GetVolume() {
  return capture_startup_ ? capture_startup_->GetVolume() : 1.0;
}

void MediaProviderImpl::SetGain(double gain) {
  DCHECK(capture_startup_.get());
  if (!capture_startup_) return;
  // Without the audio effect filter the audio processor applies the gain.
  if (!capture_startup_->SetMicrophoneGain(gain) && capture_dispatch_router_)
    capture_dispatch_router_->SetProcessorGain(gain);
}

void MediaProviderImpl::SetEqualizerMode(int32_t mode) {
  DCHECK(capture_startup_.get());
  if (capture_startup_) capture_startup_->SetMicrophoneEqualizer(mode);
}

void MediaProviderImpl::Reserved(int64_t /*value*/) {}

void MediaProviderImpl::SetRenderSize(int32_t width, int32_t height) {
  if (!render_frame_) return;
  if (local_profile_->IsVertical())
    render_frame_->SetPreviewSize(kPortraitPreviewWidth, kPortraitPreviewHeight);
  else
    render_frame_->SetPreviewSize(std::max(width, 0), std::max(height, 0));
}

void MediaProviderImpl::SetWatermark(const content::LogoParams* watermark) {
  watermark_ = watermark;
}

bool MediaProviderImpl::StartCapture(const MediaParams& params) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The plug-in shows pictures again from the page's device setting on.
  SetPreviewOn(true);
  const bool living = live_startup_ && live_startup_->living();
  if (living && capture_startup_ && running_setting_ &&
      *running_setting_ == CaptureSetting::Of(params, *local_profile_)) {
    LOG(INFO) << "Devices set while live as they run: the live goes on unchanged";
    // The router's logo pictures belong to the media profile, which has just read them anew.
    if (capture_dispatch_router_) capture_dispatch_router_->SetWatermark(watermark_);
    AnswerFromRunningCapture();
    return true;
  }
  return RunCapture(params, /*for_page=*/true);
}

bool MediaProviderImpl::RunCapture(const MediaParams& params, bool for_page) {
  DCHECK(thread_checker_.CalledOnValidThread());
  unasked_device_result_ = !for_page;
  unasked_volume_ = !for_page;
  last_capture_params_ = params;
  has_capture_params_ = true;
  // The page set devices while live (another camera, format, microphone or road): the live
  // goes on with them. A sender that carries a new capture of the new setting's road in its
  // running stream goes on as it is (the RTP road's: its engine session, its stream and its
  // reconnection stay). Any other ends here, as for a start while live, before the new
  // capture's sender replaces it; the new one starts once the new capture runs.
  const bool live_goes_on = live_startup_ && live_startup_->living();
  DataSenderComponent* const running_sender = live_goes_on ? data_sender() : nullptr;
  const bool sender_goes_on =
      running_sender && running_sender->CarriesNewCaptureOf(local_profile_->GetProtocol());
  if (sender_goes_on) {
    LOG(INFO) << "Devices set while live: the live's stream goes on with them";
  } else if (live_goes_on) {
    LOG(INFO) << "Devices set while live: the live starts again with them";
    live_startup_->set_living(false);
    if (running_sender) running_sender->Stop();
  }
  if (encode_context_) encode_context_->SetVideoEncodeParams(params.video_encode);
  if (capture_dispatch_router_) {
    capture_dispatch_router_->SetMediaParams(params);
    capture_dispatch_router_->SetWatermark(watermark_);
  }
  if (live_startup_ && !sender_goes_on) {
    live_startup_->Init(params.auto_reduce, params.max_sendbuffer_length);
    if (DataSenderComponent* sender = data_sender()) {
      sender->SetSocketBuffers(params.send_buffer_kib, params.receive_buffer_kib);
      sender->SetExpectedServer(params.expected_idc, params.expected_ip);
    }
  }

  // The recording of a capture ends with it; the new capture begins a recording of its own.
  if (capture_startup_) {
    if (record_startup_) record_startup_->Stop();
    capture_startup_.reset();
  }
  capture_startup_ = factory_->CreateCaptureStartup(params.video_device, params.audio_device);
  const CaptureRequest request = MakeCaptureRequest(params);
  loopback_settings_ = request.audio;
  running_setting_.reset();
  has_running_size_ = false;
  if (!capture_startup_ || !capture_startup_->Start(request, capture_dispatch_router_.get())) {
    capture_startup_.reset();
    // Nothing captures now, whatever ran before: a live that starts next runs these devices
    // again or is refused, and one that ran has ended.
    capturing_ = false;
    if (sender_goes_on) {
      live_startup_->set_living(false);
      running_sender->Stop();
    }
    if (live_goes_on)
      RefuseLive("the capture of the devices set while live does not run",
                 kCaptureNotRunningCode, kCaptureNotRunningText);
    return false;
  }
  if (record_startup_)
    record_startup_->Start(encode_context_ ? encode_context_->capture_session() : 0);
  capturing_ = true;
  running_setting_ = CaptureSetting::Of(params, *local_profile_);
  if (live_goes_on && !sender_goes_on) StartSender();
  return true;
}

void MediaProviderImpl::StopCapture() {
  DCHECK(thread_checker_.CalledOnValidThread());
  SetPreviewOn(false);
  // A broadcaster hides the preview to save room or work; the broadcast goes on.
  if (live_startup_ && live_startup_->living()) {
    LOG(INFO) << "Preview off while live: the capture, its recording and the live go on";
    return;
  }
  EndCapture();
}

void MediaProviderImpl::EndCapture() {
  if (record_startup_) record_startup_->Stop();
  capture_startup_.reset();
  capturing_ = false;
  running_setting_.reset();
  has_running_size_ = false;
}

void MediaProviderImpl::SetPreviewOn(bool on) {
  if (!preview_switch_ || preview_switch_->on() == on) return;
  LOG(INFO) << (on ? "Preview on" : "Preview off");
  preview_switch_->set_on(on);
}

bool MediaProviderImpl::ResetAudioCaptureDevice(std::string device_name) {
  // The new microphone's level answers the page.
  unasked_volume_ = false;
  if (capture_startup_) capture_startup_->ResetAudioDevice(std::move(device_name));
  return true;
}

void MediaProviderImpl::EnableFaceSmoothing(bool on) {
  DCHECK(capture_dispatch_router_.get());
  if (capture_dispatch_router_) capture_dispatch_router_->SetFaceSmoothing(on);
}

bool MediaProviderImpl::StartLive(const LiveParams& params, bool by_alias) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!live_startup_) return false;
  // A device setting while live starts the live again with these.
  live_params_ = params;
  live_by_alias_ = by_alias;
  // A start while live (the page starts again) restarts the publishing road as a stop
  // followed by a start would, on both roads alike: the running live's sender ends its
  // connection or engine session and what waits for it, then starts anew.
  if (live_startup_->living()) {
    LOG(INFO) << "StartLive while live: the live starts again";
    live_startup_->set_living(false);
    if (DataSenderComponent* sender = data_sender()) sender->Stop();
  }
  // A stopped live stopped the capture too: the next one runs it again with the devices and
  // settings the page set last, or is refused, as is a start before the page set any. A live
  // without capture would report success and carry nothing.
  if (!capturing_ && !(has_capture_params_ && RunCapture(last_capture_params_, false))) {
    return RefuseLive("the capture of the devices set last does not run",
                      kCaptureNotRunningCode, kCaptureNotRunningText);
  }
  return StartSender();
}

bool MediaProviderImpl::StartSender() {
  DataSenderComponent* sender = data_sender();
  if (!sender || !sender->Start(live_params_, live_by_alias_))
    return RefuseLive("the sender does not start", kSenderNotStartedCode, kSenderNotStartedText);
  live_startup_->set_living(true);
  return true;
}

bool MediaProviderImpl::RefuseLive(const char* reason, int32_t code, const char* text) {
  LOG(INFO) << "Live refused: " << reason;
  live_startup_->set_living(false);
  OnLiveError(code, text);
  return false;
}

void MediaProviderImpl::StopLive() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (live_startup_ && live_startup_->living()) {
    live_startup_->set_living(false);
    if (DataSenderComponent* sender = data_sender()) sender->Stop();
  }
  double psnr = 0.0;
  if (encode_context_ && encode_context_->encoder_statistics().has_encoder())
    psnr = encode_context_->encoder_statistics().psnr();
  EndCapture();
  if (psnr > 0.0) {
    ReportInfo info;
    info.kind = kStatisticsReportKind;
    info.code = kPsnrReportCode;
    info.ints[0].flag = false;
    info.ints[0].key = "PSNRValue";
    info.ints[0].value = PsnrReportValue(psnr);
    DURavozu::Report(info, true);
    LOG(INFO) << "psnr:" << psnr;
  }
}

float MediaProviderImpl::GetSendSpeed(int32_t* first, int32_t* second) {
  DataSenderComponent* sender = data_sender();
  return sender ? sender->GetSendSpeed(first, second) : 0.0f;
}

std::string MediaProviderImpl::GetSenderInfo() {
  DataSenderComponent* sender = data_sender();
  return sender ? sender->GetSenderInfo() : std::string();
}

int32_t MediaProviderImpl::GetFrameRate() {
  const EncoderStatistics* statistics = LiveEncoderStatistics();
  return statistics ? statistics->frame_rate() : 15;
}

float MediaProviderImpl::GetBitrate() {
  const EncoderStatistics* statistics = LiveEncoderStatistics();
  return statistics ? statistics->bit_rate() : 800.0f;
}

void MediaProviderImpl::Play(const char* alias, const char* speaker_device) {
  if (!player_ || !HasText(speaker_device)) return;
  player_->StopAll();
  if (HasText(alias)) {
    PlayWithDefaultToken(alias, speaker_device);
    return;
  }
  int32_t count = 0;
  const char* list = local_profile_->GetAlias(&count);
  for (const std::string& listed : ParseAliasList(list ? list : "", count)) {
    PlayWithDefaultToken(listed, speaker_device);
    player_->SetVolume(listed, kListedAliasVolume);
  }
}

void MediaProviderImpl::PlayRtpByAlias(const PlayRtpParams& params) {
  if (!player_) return;
  player_->Stop(params.alias);
  if (!params.alias.empty()) {
    player_->Play(params.alias, params.token, params.app_id, params.speaker_device,
                  params.play_params);
  }
}

void MediaProviderImpl::StopPlay(const char* alias) {
  if (player_ && HasText(alias)) player_->Stop(alias);
}

void MediaProviderImpl::FindPlayer(const char* alias, int32_t /*value*/) {
  if (player_ && HasText(alias)) player_->Find(alias);
}

void MediaProviderImpl::SetPlayerAudioDevice(const char* alias, const char* device) {
  if (player_ && HasText(alias)) player_->SetAudioDevice(alias, device ? device : "");
}

void MediaProviderImpl::OpenMixer(bool open) {
  if (!capture_startup_) return;
  bool mixing = false;
  if (open)
    mixing = capture_startup_->StartSpeaker(loopback_settings_);
  else
    capture_startup_->StopSpeaker();
  if (capture_dispatch_router_) {
    capture_dispatch_router_->SetMixerOn(mixing);
    capture_dispatch_router_->ClearLoopbackQueue();
  }
}

void MediaProviderImpl::SetPlayVolume(const char* alias, double volume) {
  if (player_ && HasText(alias)) player_->SetVolume(alias, static_cast<float>(volume));
}

void MediaProviderImpl::EnableInteractive(bool on) {
  if (!capturing_) return;
  if (DataSenderComponent* sender = data_sender()) sender->EnableInteractive(on);
}

void MediaProviderImpl::OnVolume(double level) {
  if (unasked_volume_) {
    unasked_volume_ = false;
    return;
  }
  if (delegate_) delegate_->OnVolume(level);
}

void MediaProviderImpl::OnRouterDeviceResult(int32_t width, int32_t height) {
  has_running_size_ = true;
  running_width_ = width;
  running_height_ = height;
  int32_t answers = owed_device_results_;
  owed_device_results_ = 0;
  if (unasked_device_result_)
    unasked_device_result_ = false;
  else
    ++answers;
  for (int32_t i = 0; i < answers; ++i) AnswerDeviceSetting(width, height);
}

void MediaProviderImpl::AnswerFromRunningCapture() {
  if (!has_running_size_) {
    ++owed_device_results_;
    return;
  }
  base::MessageLoopProxy::current()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::MediaProviderImpl::AnswerFromRunningCapture"),
      base::Bind(&MediaProviderImpl::AnswerDeviceSetting, weak_factory_.GetWeakPtr(),
                 running_width_, running_height_));
}

void MediaProviderImpl::AnswerDeviceSetting(int32_t width, int32_t height) {
  if (delegate_) delegate_->OnDeviceResult(width, height);
}

void MediaProviderImpl::OnRender(const uint8_t* data, int32_t length, int32_t width,
                                 int32_t height) {
  DCHECK(data && length > 0);
  // Nothing to hand over: the handler would copy `length` bytes from `data`.
  if (!(data && length > 0)) return;
  if (delegate_) delegate_->OnRender(data, length, width, height);
}

void MediaProviderImpl::OnLiveStarted() {
  if (delegate_) delegate_->OnLiveStatus(true, std::string());
}

void MediaProviderImpl::OnQualityLevel(int32_t level) {
  if (encode_context_) encode_context_->SetFrameDropLevel(level);
}

void MediaProviderImpl::OnLiveError(int32_t /*code*/, const std::string& message) {
  if (delegate_) delegate_->OnLiveStatus(false, message);
}

void MediaProviderImpl::OnUploadStatus(int32_t code, const std::string& message) {
  if (delegate_) delegate_->OnUploadStatus(code, message);
}

DataSenderComponent* MediaProviderImpl::data_sender() const {
  return live_startup_ ? live_startup_->data_sender() : nullptr;
}

const EncoderStatistics* MediaProviderImpl::LiveEncoderStatistics() const {
  EncodeContextComponent* context = live_startup_ ? live_startup_->encode_context() : nullptr;
  if (!context || !context->encoder_statistics().has_encoder()) return nullptr;
  return &context->encoder_statistics();
}

void MediaProviderImpl::PlayWithDefaultToken(const std::string& alias,
                                             const std::string& speaker_device) {
  player_->Play(alias, DefaultUploadToken(), kDefaultPlayAppId, speaker_device, std::string());
}

}  // namespace media
