/*
 * Turns the messages of the page into calls of the media provider and sends the replies to the
 * plug-in. OnMessageReceived picks the handler by message type; a device setting is only stored
 * there and runs later through ApplySetting, from a posted task or just ahead of the next command
 * of another type. The provider's success at starting a capture or a live is kept in device_ok_
 * and live_, which later decide what the device answer says, whether gain and equalizer go on and
 * whether a stop does anything. Initialize has to come first, as there is no provider before it,
 * and Shutdown ends the live before the provider is uninitialised.
 */
#include "service/content/media_controllor.h"

#include <tuple>
#include <type_traits>
#include <utility>

#include "base/bind.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/strings/utf_string_conversions.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/report/report_api.h"
#include "service/content/broadcast/broadcast_thread.h"
#include "service/content/broadcast_context.h"
#include "service/content/controllor_reports.h"
#include "service/content/device_result_info.h"
#include "service/content/encoder_settings.h"
#include "service/content/ipc/channel_context.h"
#include "service/content/json_token_blanking.h"
#include "service/content/logged_page_text.h"
#include "service/content/live_identity.h"
#include "service/content/media_handler.h"
#include "service/content/media_profile.h"
#include "service/content/page_json.h"
#include "service/content/send_to_plugin.h"
#include "service/content/status_report.h"
#include "service/media/base/live_params.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/media_params.h"
#include "service/media/device_accessor.h"
#include "service/media/media_provider.h"

namespace content {

namespace {

constexpr char kDeviceFailureText[] = "音视频设备启动失败，请查看是否有其他程序占用！";
// Stands in for the DeviceResultInfo text in the two failure answers made here without a capture
// size: a refused setting and a failed capture start.
constexpr char kNoDeviceInfo[] = "0x0";
// The answer to a device setting refused while live because its encoder parameters cannot be
// read: the live goes on as it runs.
constexpr char kUnreadableSettingsText[] = "编码参数格式错误，请检查后重试！";
// What the session texts hold while nothing is published.
constexpr char kNone[] = "0";

// A page value out of range is logged as a failed check and passed on. It is never a debug
// check: that would open a blocking dialog, and one value from a page would stop the main
// thread.
void CheckPageValue(bool in_range, const char* condition) {
  if (!in_range) LOG(WARNING) << "Check failed: " << condition << ". ";
}

// Tells Dispatch whether the Param of a message is a tuple, to be spread over the handler's
// arguments, or a single value to be passed whole.
template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

DeviceInfo DeviceInfoOf(const media::Device& device) {
  DeviceInfo info;
  info.id = device.GetId();
  info.name = device.GetName();
  info.flag = device.IsNonUsbDevice();
  return info;
}

}  // namespace

MediaControllor::Dependencies::Dependencies()
    : media_profile(std::make_unique<MediaProfile>()),
      local_profile(media::LocalProfile::GetInstance()),
      provider_factory(&media::MediaProvider::Create),
      live_identity_name(LiveIdentity::kSectionName) {}
// Defined here and not in the header because MediaProfile is only forward-declared there, and a
// unique_ptr needs the complete type to delete what it holds.
MediaControllor::Dependencies::Dependencies(Dependencies&& other) = default;
MediaControllor::Dependencies::~Dependencies() = default;

MediaControllor::MediaControllor() : MediaControllor(Dependencies()) {}

// The profile moves out of dependencies_, which works because dependencies_ is declared before
// media_profile_ and so is built first. From then on dependencies_.media_profile is null and
// media_profile_ is the one to use.
MediaControllor::MediaControllor(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      media_profile_(std::move(dependencies_.media_profile)) {}

MediaControllor::~MediaControllor() {
  BroadcastContext* context = GetBroadcastContext();
  // An instance that never registered has nothing to remove, and the context or its channel may
  // already be gone at this point.
  if (registered_ && context && context->channel_context())
    context->channel_context()->RemoveObserver(this);
  media_provider_.reset();
  media_handler_.reset();
}

bool MediaControllor::Initialize() {
  BroadcastContext* context = GetBroadcastContext();
  // registered_ keeps a second call from adding the same observer twice, and tells the destructor
  // that there is something to remove.
  if (context && context->channel_context() && !registered_) {
    context->channel_context()->AddObserver(this);
    registered_ = true;
  }
  live_identity_ = std::make_unique<LiveIdentity>(dependencies_.live_identity_name);
  live_identity_->Create();
  // The handler has to exist before the provider, because the factory gets a plain pointer to it
  // as the delegate.
  media_handler_ = std::make_unique<MediaHandler>(dependencies_.tick_clock);
  media_provider_ = dependencies_.provider_factory(media_handler_.get());
  DCHECK(media_provider_.get());
  // A null provider and a failed start end the same way here. A provider that exists but failed is
  // kept, so the null tests in the handlers pass and commands still reach it. After a failed first
  // call the session texts below stay empty instead of "0".
  if (!media_provider_ || !media_provider_->Initialize()) {
    LOG(INFO) << "MediaProvider Initialize Failed!";
    return false;
  }
  stream_id_ = kNone;
  alias_ = kNone;
  video_device_name_ = kNone;
  cs_id_ = 0;
  return true;
}

void MediaControllor::Shutdown() {
  LOG(INFO) << "MediaControllor Shutdown";
  DCHECK(media_provider_.get());
  // The live is stopped while the provider is still initialised, so that StopLive reaches a
  // working provider and the page gets its MSG_StopDone. The provider object itself lives on until
  // the destructor.
  OnMessageStopLive();
  if (media_provider_) media_provider_->Uninitialize();
}

void MediaControllor::OnChannelConnected() {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
}

template <class M, class Handler>
void MediaControllor::Dispatch(const IPC::Message& message, Handler handler) {
  typename M::Param param;
  if (!ipc_messages::ReadMessage<M>(message, &param)) return;
  // The branch is chosen at compile time because only one of the two calls compiles for a given
  // message: a handler of three strings cannot take the tuple itself. An unreadable message has
  // already returned above, so a handler does not see half-filled fields.
  if constexpr (IsTuple<typename M::Param>::value)
    std::apply(handler, param);
  else
    handler(param);
}

void MediaControllor::OnMessageReceived(const IPC::Message& message) {
  // A waiting device setting takes effect before any other command acts.
  if (message.type() != MSG_Set_Device::ID && message.type() != MSG_Set_DeviceV2::ID)
    ApplyPendingSetting();
  // The step above runs for every type other than the two device settings, even one this switch
  // does not know, so an unknown message also makes a waiting setting take effect.
  switch (message.type()) {
    case MSG_InitPlugin::ID:
      return Dispatch<MSG_InitPlugin>(message, [this](const InitPluginParams& p) {
        OnMessageInitPlugin(p);
      });
    case MSG_StartLive::ID:
      return Dispatch<MSG_StartLive>(message,
                                     [this](const std::u16string& j) { OnMessageStartLive(j); });
    case MSG_StartLiveByAlias::ID:
      return Dispatch<MSG_StartLiveByAlias>(
          message, [this](const std::u16string& j) { OnMessageStartLiveByAlias(j); });
    case MSG_PlayRtpByAlias::ID:
      return Dispatch<MSG_PlayRtpByAlias>(
          message, [this](const std::u16string& j, const std::u16string& p) {
            OnMessagePlayRtpByAlias(j, p);
          });
    case MSG_StopPlayRtp::ID:
      return OnMessageStopPlayRtp();
    case MSG_StopLive::ID:
      return OnMessageStopLive();
    case MSG_Set_Device::ID:
      return Dispatch<MSG_Set_Device>(
          message, [this](const std::string& v, const std::string& a, const std::string& e) {
            OnMessageSetDevice(v, a, e);
          });
    case MSG_Set_DeviceV2::ID:
      return Dispatch<MSG_Set_DeviceV2>(message,
                                        [this](const std::string& v, const std::string& a,
                                               const std::string& s, const std::string& e) {
                                          OnMessageSetDeviceV2(v, a, s, e);
                                        });
    case MSG_Capture::ID:
      return Dispatch<MSG_Capture>(message, [this](bool on) { OnMessagePreview(on); });
    case MSG_Volume::ID:
      return Dispatch<MSG_Volume>(message, [this](double v) { OnMessageSetVolume(v); });
    case MSG_PlayVolume::ID:
      return Dispatch<MSG_PlayVolume>(message, [this](double v) { OnMessageSetPlayVolume(v); });
    case MSG_Gain::ID:
      return Dispatch<MSG_Gain>(message, [this](double g) { OnMessageSetGain(g); });
    case MSG_EqualizerMode::ID:
      return Dispatch<MSG_EqualizerMode>(message,
                                         [this](int32_t m) { OnMessageSetEqualizerMode(m); });
    case MSG_IMMessage::ID:
      return Dispatch<MSG_IMMessage>(
          message, [this](const std::u16string& t) { OnMessageSendIMMessage(t); });
    case MSG_SetInfo::ID:
      return Dispatch<MSG_SetInfo>(message,
                                   [this](const std::u16string& j) { OnMessageSetInfo(j); });
    case MSG_Set_AudioCaptureDevice::ID:
      return Dispatch<MSG_Set_AudioCaptureDevice>(
          message, [this](const std::string& n) { OnMessageSetAudioCaptureDevice(n); });
    case MSG_Set_SpeakerDevice::ID:
      return Dispatch<MSG_Set_SpeakerDevice>(
          message, [this](const std::string& n) { OnMessageSetSpeakerDevice(n); });
    case MSG_Set_MixerOpen::ID:
      return Dispatch<MSG_Set_MixerOpen>(message, [this](bool o) { OnMessageMixerOpen(o); });
    default:
      // Not a command of the service.
      return;
  }
}

void MediaControllor::OnMessageInitPlugin(const InitPluginParams& params) {
  LOG(INFO) << "OnMessageInitPlugin: " << params.user_id << " " << params.room << " \""
            << LoggedPageText(params.command) << "\" " << params.width << " "
            << params.height;
  // A live still running belongs to the previous session, so it ends before room_ and user_id_
  // change, and its MSG_StopDone goes out ahead of the new device lists.
  OnMessageStopLive();
  room_ = params.room;
  user_id_ = params.user_id;
  SetRenderSize(params.width, params.height);
  if (live_identity_) live_identity_->WriteIdentify(user_id_, room_);
  // Only whether the command parses as JSON counts here, not what it holds. The preference is set
  // before SendDevices below reads the accessor's lists. The profile gets the command in either
  // case.
  if (media_provider_ && base::JSONReader::Read(params.command)) {
    media::DeviceAccessor* accessor = media_provider_->GetDeviceAccessor();
    DCHECK(accessor);
    if (accessor) accessor->PreferVirtualCamera();
  }
  media_profile_->Initialize(params.command);
  SendDevices();
}

void MediaControllor::SetRenderSize(int32_t width, int32_t height) {
  DCHECK(media_provider_);
  LOG(INFO) << "Render Size:" << width << "*" << height;
  if (media_handler_) media_handler_->ResizeSection(width, height);
  if (media_provider_) media_provider_->SetRenderSize(width, height);
}

void MediaControllor::SendDevices() {
  const DeviceChoices choices = device_choice_file_.Read();
  media::DeviceAccessor* accessor = media_provider_ ? media_provider_->GetDeviceAccessor() : nullptr;
  // Stored choices are applied only as a complete set of camera, microphone and speaker, and
  // before the lists below are read from the accessor.
  if (choices.AllSet() && media_provider_) {
    DCHECK(accessor);
    if (accessor) accessor->SetPreferredDevices(choices.video, choices.audio, choices.speaker);
  }
  // The table is rebuilt together with the list that is sent, so the camera ids the page returns
  // can be found in StartCaptureFor. Without a provider the table stays empty and the page still
  // gets a message, with three empty lists.
  video_device_table_.clear();
  std::vector<DeviceInfo> video, audio, speakers;
  if (media_provider_) {
    DCHECK(accessor);
    // The accessor is tested in each loop because DCHECK does nothing in release builds. An index
    // whose device is null is skipped, so a list can be shorter than the count.
    for (int32_t i = 0; accessor && i < accessor->GetVideoDeviceCount(); ++i) {
      if (const media::Device* device = accessor->GetVideoDevice(i)) {
        video.push_back(DeviceInfoOf(*device));
        video_device_table_.push_back(video.back());
      }
    }
    for (int32_t i = 0; accessor && i < accessor->GetAudioDeviceCount(); ++i) {
      if (const media::Device* device = accessor->GetAudioDevice(i))
        audio.push_back(DeviceInfoOf(*device));
    }
    for (int32_t i = 0; accessor && i < accessor->GetSpeakerDeviceCount(); ++i) {
      if (const media::Device* device = accessor->GetSpeakerDevice(i))
        speakers.push_back(DeviceInfoOf(*device));
    }
  }
  SendToPlugin(new MSG_DevicesV2(IPC::MSG_ROUTING_NONE, video, audio, speakers));
}

void MediaControllor::OnMessageStartLive(const std::u16string& json16) {
  const std::string json = base::UTF16ToUTF8(json16);
  const std::string logged = LoggedPageText(json);
  LOG(INFO) << "JS Passed Jason:" << logged;
  std::string stream_id, token, app_id;
  // All three texts are read into locals first, so a rejected command leaves the ids of the
  // session as they were. The log gets the LoggedPageText form and the report the one with blanked
  // token values; the raw text goes to neither.
  if (!ReadPageJsonTexts(json, {{"stream_id", &stream_id}, {"up_token", &token},
                                {"app_id", &app_id}})) {
    LOG(INFO) << "StartLive Error! JSON:" << logged;
    ReportCommandFailure(kStartLiveRejected, {{"startlive_json", BlankTokenValues(json)}});
    return;
  }
  stream_id_ = stream_id;
  app_id_ = app_id;
  // A live is known either by its stream id or by its alias, and the member not in use holds "0".
  // OnMessageStartLiveByAlias does the reverse.
  alias_ = kNone;
  DURavozu::SetAppid(app_id_);
  // This goes out before the provider is asked to start, so it confirms which stream was read from
  // the command, not that the live is running.
  SendToPlugin(new MSG_GetStream(IPC::MSG_ROUTING_NONE, stream_id_));

  media::LiveParams params;
  params.app_id = app_id;
  params.stream_name = stream_id;
  params.token = token;
  params.numeric_stream_id = media::LiveParams::NumericStreamIdOf(stream_id);
  StartLiveWith(params, false);
}

void MediaControllor::OnMessageStartLiveByAlias(const std::u16string& json16) {
  const std::string json = base::UTF16ToUTF8(json16);
  const std::string logged = LoggedPageText(json);
  LOG(INFO) << "JS Passed Jason:" << logged;
  std::string alias, token, app_id;
  if (!ReadPageJsonTexts(json, {{"alias", &alias}, {"up_token", &token}, {"app_id", &app_id}})) {
    LOG(INFO) << "StartLive Error! JSON:" << logged;
    ReportCommandFailure(kStartLiveRejected, {{"startlive_json", BlankTokenValues(json)}});
    return;
  }
  stream_id_ = kNone;
  alias_ = alias;
  app_id_ = app_id;
  DURavozu::SetAlias(alias_);
  DURavozu::SetAppid(app_id_);
  SendToPlugin(new MSG_GetStream(IPC::MSG_ROUTING_NONE, alias_));

  media::LiveParams params;
  params.app_id = app_id;
  params.stream_name = alias;
  params.token = token;
  params.numeric_stream_id = media::LiveParams::NumericStreamIdOf(alias);
  // Besides the true passed to StartLiveWith, this is what sets the parameters apart from those of
  // OnMessageStartLive; the alias fills the stream name and the numeric id is derived from it in
  // the same way.
  params.publish_mode = media::LiveParams::kPublishModeByAlias;
  if (!StartLiveWith(params, true)) return;
  // Reached only once the live has started. After MSG_Set_DeviceV2 both texts hold the page's
  // value; after MSG_Set_Device the name is the one from the device table, provided the camera was
  // found there.
  ReportCamera(video_device_name_, video_device_id_);
}

bool MediaControllor::StartLiveWith(const media::LiveParams& params, bool by_alias) {
  // A start the provider refuses (no devices set yet, or they cannot run) is no live: the
  // provider has told the page, and no status report may say otherwise. A live that ran
  // before it stays marked until the page's stop, which that news brings.
  if (!media_provider_ || !media_provider_->StartLive(params, by_alias)) {
    LOG(INFO) << "StartLive refused by the media provider";
    return false;
  }
  live_ = true;
  StartStatusReport();
  return true;
}

void MediaControllor::OnMessagePlayRtpByAlias(const std::u16string& json16,
                                              const std::u16string& play_params) {
  const std::string json = base::UTF16ToUTF8(json16);
  LOG(INFO) << "OnMessagePlayRtpByAlias:" << LoggedPageText(json);
  media::PlayRtpParams params;
  params.play_params = base::UTF16ToUTF8(play_params);
  params.speaker_device = speaker_device_;
  if (!ReadPageJsonTexts(json, {{"alias", &params.alias}, {"token", &params.token},
                                {"app_id", &params.app_id}}))
    return;
  // Set only after the whole command was read, so a bad one leaves the previous alias in place.
  // Stop, play volume and speaker changes later name the player by this alias, and it is kept even
  // when there is no provider.
  play_alias_ = params.alias;
  if (!media_provider_) return;
  media_provider_->PlayRtpByAlias(params);
  media_provider_->EnableInteractive(true);
}

void MediaControllor::OnMessageStopPlayRtp() {
  LOG(INFO) << "OnMessageStopPlayRtp";
  if (!media_provider_) return;
  // play_alias_ is not cleared by the stop, so later volume and speaker commands still name this
  // player.
  media_provider_->StopPlay(play_alias_.c_str());
  media_provider_->EnableInteractive(false);
}

void MediaControllor::OnMessageStopLive() {
  // Besides the page's own stop, OnMessageInitPlugin and Shutdown call this without asking whether
  // a live runs. With none running they return here, and no MSG_StopDone is sent.
  if (!live_) return;
  // Cleared before the provider is called, so a stop that arrives again during StopLive ends at
  // the test above instead of sending a second MSG_StopDone.
  live_ = false;
  if (media_provider_) media_provider_->StopLive();
  if (const size_t waiting = answers_.waiting_for_capture())
    LOG(INFO) << waiting << " device settings wait for the answer of a capture the stop ended";
  LogPreviewPictures("live stopped");
  SendToPlugin(new MSG_StopDone(IPC::MSG_ROUTING_NONE));
  StopStatusReport();
}

void MediaControllor::OnMessageSetDevice(const std::string& video, const std::string& audio,
                                         const std::string& encoder_params) {
  LOG(INFO) << "SetDevice video:" << LoggedPageText(video) << " audio:" << LoggedPageText(audio);
  DeviceSetting setting;
  setting.video = video;
  setting.audio = audio;
  setting.encoder_params = encoder_params;
  TakeDeviceSetting(std::move(setting));
}

void MediaControllor::OnMessageSetDeviceV2(const std::string& video, const std::string& audio,
                                           const std::string& speakers,
                                           const std::string& encoder_params) {
  LOG(INFO) << "SetDevice video:" << LoggedPageText(video) << " audio:" << LoggedPageText(audio)
            << " speakers:" << LoggedPageText(speakers);
  DeviceSetting setting;
  setting.v2 = true;
  setting.video = video;
  setting.audio = audio;
  setting.speakers = speakers;
  setting.encoder_params = encoder_params;
  TakeDeviceSetting(std::move(setting));
}

void MediaControllor::TakeDeviceSetting(DeviceSetting setting) {
  // Counted before anything is decided, so that RefusedLast below refers to this very setting.
  // Testing live_ on arrival is enough: a start command makes the waiting setting take effect
  // before live_ can become true.
  answers_.Asked();
  // While live every key of the encoder parameters counts (the road among them): a text that
  // cannot be read would put the defaults in their place and move or end the live.
  if (live_ && !EncoderSettings::IsReadable(setting.encoder_params)) {
    LOG(INFO) << "Device setting refused while live: its encoder parameters are no JSON object ("
              << setting.encoder_params.size() << " bytes); the live goes on unchanged";
    // The refused setting never gets into pending_setting_, so an earlier one waiting there is not
    // replaced and still takes effect.
    answers_.RefusedLast({false, kUnreadableSettingsText, kNoDeviceInfo});
    SendDueAnswers();
    return;
  }
  if (pending_setting_) {
    LOG(INFO) << "Device setting superseded by a later one before it took effect";
    ++superseded_settings_;
  }
  pending_setting_ = std::move(setting);
  // One task serves a whole run of settings. With A, B and C in a row, A posts the task, B and C
  // each replace the stored setting and raise superseded_settings_ to 1 and then 2, and the task
  // applies C.
  if (apply_posted_) return;
  apply_posted_ = true;
  // Bound to a weak pointer, so the task does nothing if the controller is destroyed before it
  // runs.
  base::MessageLoopProxy::current()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("content::MediaControllor::ApplyPostedSetting"),
      base::Bind(&MediaControllor::ApplyPostedSetting, weak_factory_.GetWeakPtr()));
}

void MediaControllor::ApplyPostedSetting() {
  // Another command may already have made the setting take effect, in which case nothing is left
  // to do. If a newer setting came after that, it posted no task of its own because this flag was
  // still set, and this task applies it.
  apply_posted_ = false;
  ApplyPendingSetting();
}

void MediaControllor::ApplyPendingSetting() {
  if (!pending_setting_) return;
  const DeviceSetting setting = std::move(*pending_setting_);
  // Moving the value out does not empty the optional, so without the reset the next command would
  // apply a setting of moved-from texts. It also happens before anything acts, so a setting
  // arriving meanwhile would be stored and not erased.
  pending_setting_.reset();
  LOG(INFO) << "Device setting takes effect after " << superseded_settings_
            << " superseded: video " << LoggedPageText(setting.video) << ", encoder parameters "
            << LoggedPageText(setting.encoder_params);
  superseded_settings_ = 0;
  // It answers the settings it superseded too.
  answers_.TookEffect();
  // Runs after TookEffect because a capture that fails to start is answered from inside this call,
  // and by then the answers must be tied to this setting.
  ApplySetting(setting);
}

void MediaControllor::ApplySetting(const DeviceSetting& setting) {
  DCHECK(media_provider_);
  if (setting.v2) device_choice_file_.Store(setting.video, setting.audio, setting.speakers);
  // The profile is reloaded first because face smoothing here, and the HD mode and the logos in
  // StartCaptureFor, are all read from it.
  media_profile_->Reload(setting.encoder_params);
  if (setting.v2 && media_provider_)
    media_provider_->EnableFaceSmoothing(media_profile_->face_smoothing());
  StartCaptureFor(setting.video, setting.audio);
  if (!setting.v2) return;
  // StoreDeviceChoices later writes these three members. They are set after StartCaptureFor
  // because that call may put the table's name into video_device_name_, which is overwritten here.
  // MSG_Set_Device has returned above and leaves the microphone and speaker members alone.
  speaker_device_ = setting.speakers;
  audio_device_ = setting.audio;
  // The page's value, not the table's name: what the page sends back next time.
  video_device_name_ = setting.video;
}

void MediaControllor::SendDueAnswers() {
  // One event can release several answers: when three settings arrived and only the last took
  // effect, its result goes out three times, once for each.
  for (const DeviceSettingAnswers::Answer& answer : answers_.TakeDue()) {
    SendToPlugin(new MSG_Set_Device_Result(IPC::MSG_ROUTING_NONE, answer.ok,
                                           base::UTF8ToUTF16(answer.error),
                                           base::UTF8ToUTF16(answer.info)));
  }
}

void MediaControllor::StartCaptureFor(const std::string& video, const std::string& audio) {
  media::MediaParams params;
  media_profile_->SelectHdMode(&params, video);
  // The page's value is matched against the ids, not the names. A camera missing from the table
  // leaves the previous id and name in place, while the capture is still tried with the page's
  // value.
  for (const DeviceInfo& device : video_device_table_) {
    if (device.id == video) {
      video_device_id_ = video;
      video_device_name_ = device.name;
      break;
    }
  }
  params.video_device = video;
  params.audio_device = audio;
  // Reset first, so that without a provider an earlier success does not count and the failure path
  // below runs.
  device_ok_ = false;
  if (media_provider_) {
    // The watermark is handed over before the capture starts, taken from the profile ApplySetting
    // has just reloaded.
    media_provider_->SetWatermark(media_profile_->logo_params());
    device_ok_ = media_provider_->StartCapture(params);
  }
  LogPreviewPictures("devices set");
  if (device_ok_) return;  // The answer follows with the capture size.
  // A failed start brings no capture size, so the answer OnDeviceResult would give has to be given
  // here.
  answers_.CaptureAnswered({false, kDeviceFailureText, kNoDeviceInfo});
  SendDueAnswers();
  ReportCommandFailure(kDeviceFailure, {{"video", video}, {"audio", audio}});
}

void MediaControllor::OnMessagePreview(bool on) {
  DCHECK(media_provider_);
  // Only switching off reaches the provider. device_ok_ keeps its value, so it tells how the last
  // start went, not whether the preview is on.
  if (!on && media_provider_) media_provider_->StopCapture();
  LogPreviewPictures(on ? "preview on asked" : "preview off asked");
}

void MediaControllor::OnMessageSetVolume(double volume) {
  // A volume of 1.5 is logged and still passed on. NaN fails both comparisons, so it is logged as
  // well.
  CheckPageValue((volume >= 0.0) && (volume <= 1.0), "(volume >= 0.0) && (volume <= 1.0)");
  if (media_provider_) media_provider_->SetVolume(volume);
}

void MediaControllor::OnMessageSetPlayVolume(double volume) {
  CheckPageValue((volume >= 0.0) && (volume <= 1.0), "(volume >= 0.0) && (volume <= 1.0)");
  if (media_provider_) media_provider_->SetPlayVolume(play_alias_.c_str(), volume);
  LOG(INFO) << "OnMessageSetPlayVolume:" << volume;
}

void MediaControllor::OnMessageSetGain(double gain) {
  CheckPageValue((gain >= 0.0) && (gain <= 3.0), "(gain >= 0.0) && (gain <= 3.0)");
  LOG(INFO) << "OnMessageSetGain: " << gain << (device_ok_ ? " (passed on)" : " (no device)");
  // Gain and equalizer mode go on only after a successful capture start. A value that comes
  // earlier is logged and not kept here, so a later capture does not get it from this class. The
  // volume has no such condition.
  if (device_ok_ && media_provider_) media_provider_->SetGain(gain);
}

void MediaControllor::OnMessageSetEqualizerMode(int32_t mode) {
  CheckPageValue((mode == 1) || (mode == 2) || (mode == 3),
                 "(mode == 1) || (mode == 2) || (mode == 3)");
  LOG(INFO) << "OnMessageSetEqualizerMode: " << mode
            << (device_ok_ ? " (passed on)" : " (no device)");
  if (device_ok_ && media_provider_) media_provider_->SetEqualizerMode(mode);
}

void MediaControllor::OnMessageSendIMMessage(const std::u16string& text) {
  im_text_forwarder_.Forward(text);
}

void MediaControllor::OnMessageSetInfo(const std::u16string& json16) {
  const std::string json = base::UTF16ToUTF8(json16);
  const std::string logged = LoggedPageText(json);
  LOG(INFO) << "OnMessageSetInfo:" << logged;
  // Read into a local so that a rejected text leaves the cs_id_ seen by the status reporter
  // unchanged.
  int32_t cs_id = 0;
  if (!ReadPageJsonInteger(json, "cs_id", &cs_id)) {
    LOG(INFO) << "OnMessageSetInfo Error! JSON:" << logged;
    ReportCommandFailure(kSetInfoRejected, {{"setinfo_json", BlankTokenValues(json)}});
    return;
  }
  cs_id_ = cs_id;
}

void MediaControllor::OnMessageSetAudioCaptureDevice(const std::string& name) {
  LOG(INFO) << "OnMessageSetAudioCaptureDevice:" << LoggedPageText(name);
  // An empty name changes nothing: neither the provider nor the stored choices see it.
  if (name.empty()) return;
  if (media_provider_) media_provider_->ResetAudioCaptureDevice(name);
  audio_device_ = name;
  StoreDeviceChoices();
}

void MediaControllor::OnMessageSetSpeakerDevice(const std::string& name) {
  // The provider call names a player, so the choice is ignored until a play command has set
  // play_alias_. An ignored name is still logged below.
  if (!play_alias_.empty() && !name.empty()) {
    if (media_provider_) media_provider_->SetPlayerAudioDevice(play_alias_.c_str(), name.c_str());
    speaker_device_ = name;
    StoreDeviceChoices();
  }
  LOG(INFO) << "OnMessageSetSpeakerDevice" << LoggedPageText(name);
}

void MediaControllor::OnMessageMixerOpen(bool open) {
  if (media_provider_) media_provider_->OpenMixer(open);
}

void MediaControllor::OnDeviceResult(int32_t width, int32_t height) {
  // Success is judged by the last StartCapture, not by the size that arrived: a size reported
  // while device_ok_ is false is answered with the failure text. Without a provider the volume in
  // the info text is 1.0.
  const std::string error = device_ok_ ? std::string() : kDeviceFailureText;
  const double volume = media_provider_ ? media_provider_->GetVolume() : 1.0;
  const std::string info = DeviceResultInfo(volume, width, height, protocol());
  answers_.CaptureAnswered({device_ok_, error, info});
  SendDueAnswers();
}

void MediaControllor::LogPreviewPictures(const char* moment) const {
  if (media_handler_)
    LOG(INFO) << "Preview pictures handed over when " << moment << ": "
              << media_handler_->pictures_handed_over();
}

int32_t MediaControllor::protocol() const { return dependencies_.local_profile->GetProtocol(); }

void MediaControllor::StoreDeviceChoices() const {
  // The three choices are written together, so changing one device writes the current values of
  // the other two again.
  device_choice_file_.Store(video_device_name_, audio_device_, speaker_device_);
}

void MediaControllor::StartStatusReport() {
  BroadcastContext* context = GetBroadcastContext();
  // The context or its status report may be absent; the live then runs without reports.
  if (context && context->status_report()) context->status_report()->Start();
}

void MediaControllor::StopStatusReport() {
  BroadcastContext* context = GetBroadcastContext();
  if (context && context->status_report()) context->status_report()->Stop();
}

}  // namespace content
