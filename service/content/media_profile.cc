/*
 * Builds the capture parameters in layers and hands out a copy per camera. Initialize fills the
 * general and HD sets from defaults; Reload then lays the page's settings, the orientation
 * defaults and profile.xml over them in that order, so a later layer overwrites an earlier one.
 * SelectHdMode changes no state: it picks a set, adds the shared audio, auto-reduce and send
 * buffer values, and so belongs after Reload.
 */
#include "service/content/media_profile.h"

#include <cstdint>
#include <utility>

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/logging.h"
#include "base/process/sys_info.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/report/report_api.h"
#include "service/content/encoder_settings.h"
#include "service/content/hds_xml_reader.h"
#include "service/content/logo_png_decoder.h"
#include "service/content/logo_xml_reader.h"
#include "service/content/narrow_path.h"
#include "service/content/profile_xml_document.h"
#include "service/content/profile_xml_reader.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/media_params_defaults.h"
#include "service/media/base/publish_protocol.h"

namespace content {

namespace {

constexpr char kVersionText[] = "6.0.0.1";
constexpr int32_t kSettingsReportType = 7;

// What an effective device setting's "resolution" gives the HD set: always 1920x1080 with a
// width limit, and the page's rate when it lies in [low, high], else the fallback.
struct ResolutionTier {
  int32_t resolution;
  int32_t limit_width;
  int32_t low_rate;
  int32_t high_rate;
  int32_t fallback_rate;
  bool rate_sets_vbv_buffer;
  int32_t audio_bit_rate;
};

// Both ends of a range count as inside: with resolution 3, rate 3000 is kept and 3001 becomes
// 1800.
constexpr ResolutionTier kResolutionTiers[] = {
    {3, 1280, 1000, 3000, 1800, false, 192},
    {2, 960, 500, 1500, 1000, true, 128},
    {1, 800, 300, 1000, 500, true, 128},
};

base::FilePath ProgramFolder() {
  base::FilePath folder;
  base::PathService::Get(base::DIR_EXE, &folder);
  return folder;
}

// Works on its own copy and folds A to Z alone; other characters must match exactly.
std::u16string FoldCase(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

}  // namespace

MediaProfile::MediaProfile()
    : MediaProfile(ProgramFolder(), media::LocalProfile::GetInstance(),
                   base::SysInfo::NumberOfProcessors()) {}

MediaProfile::MediaProfile(const base::FilePath& program_folder,
                           media::LocalProfile* local_profile, int processors)
    : program_folder_(program_folder), local_profile_(local_profile), processors_(processors) {
  // This entry comes before those from hds.xml, so it wins when a camera's name matches both.
  HdDeviceEntry decklink;
  decklink.name = u"decklink";
  decklink.deinterlace = true;
  hd_devices_.push_back(std::move(decklink));
}

MediaProfile::~MediaProfile() = default;

void MediaProfile::Initialize(const std::string& command) {
  face_smoothing_ = true;
  local_profile_->SetProtocol(media::kProtocolFlv);
  const bool portrait = local_profile_->IsVertical();
  general_ = media::DefaultMediaParams(media::ParamsSet::kGeneral, portrait);
  hd_ = media::DefaultMediaParams(media::ParamsSet::kHd, portrait);
  // Must follow the assignments above, which replace the whole sets and would undo the limits.
  media::LimitToProcessors(processors_, &general_);
  media::LimitToProcessors(processors_, &hd_);
  LoadLogoXml();
  command_ = command;
}

// The order matters: ReportSettings may switch on portrait, which ApplyOrientationDefaults reads,
// and profile.xml comes after both so that its values win. The face smoothing flag is copied once
// the file has been applied.
void MediaProfile::Reload(const std::string& encoder_settings) {
  LoadHdsXml();
  ReportSettings(encoder_settings);
  ApplyOrientationDefaults();
  LoadProfileXml();
  face_smoothing_ = general_.face_smoothing;
  LoadLogoXml();
}

// The device list is searched only when neither the general set's flag nor an effective page
// setting forces HD. When HD is forced, match stays null and deinterlacing comes from the set
// alone.
void MediaProfile::SelectHdMode(media::MediaParams* out, const std::string& video_device) const {
  const HdDeviceEntry* match = nullptr;
  bool hd = general_.hd_device || effective_;
  if (!hd) {
    const std::u16string name = FoldCase(base::UTF8ToWide(video_device));
    for (const HdDeviceEntry& entry : hd_devices_) {
      if (name.find(FoldCase(entry.name)) != std::u16string::npos) {
        match = &entry;
        break;
      }
    }
    hd = match != nullptr;
  }

  *out = hd ? hd_ : general_;
  // A set that already deinterlaces keeps its own mode and parity; otherwise the matched device
  // supplies all three values, or false and zeros without a match.
  if (!out->deinterlace) {
    out->deinterlace = match && match->deinterlace;
    out->deinterlace_mode = match ? match->mode : 0;
    out->deinterlace_parity = match ? match->parity : 0;
  }
  // Replaces the audio block of the chosen set, so changes meant for capture must reach audio_.
  out->audio_process = audio_;
  out->auto_reduce = auto_reduce_;
  out->max_sendbuffer_length = max_sendbuffer_length_;
  if (hd) {
    // Placed after the copy of auto_reduce_, so HD overrides what profile.xml says.
    out->auto_reduce = false;
    LOG(INFO) << "use hd mode.";
  }
  if (out->deinterlace)
    LOG(INFO) << "use deinterlace.";
}

bool MediaProfile::LoadHdsXml() {
  std::string text;
  return ReadProfileFile(program_folder_.Append("hds.xml"), &text) &&
         AppendHdsXml(text, &hd_devices_);
}

void MediaProfile::ReportSettings(const std::string& encoder_settings) {
  const EncoderSettings settings = EncoderSettings::Parse(encoder_settings);
  effective_ = settings.effective;
  if (!effective_) {
    if (settings.video_rate == 1) {
      general_.width = 960;
      general_.height = 540;
      general_.limit_width = 640;
    } else if (settings.video_rate == 2) {
      general_.width = 640;
      general_.height = 480;
      general_.limit_width = 640;
    }
  } else {
    ApplyEffectiveResolution(settings);
  }

  local_profile_->SetLogoEnabled(settings.logo);
  local_profile_->SetProtocol(settings.protocol);
  // Portrait is only switched on here; false leaves the stored orientation as it is.
  if (settings.is_vertical)
    local_profile_->SetVertical(true);

  ReportUI_Param report;
  report.type = kSettingsReportType;
  report.texts[0] = kVersionText;
  report.texts[1] = media::ProtocolName(settings.protocol);
  DVReport::Report(report, true);
}

// A resolution outside the table leaves size and rates alone, but the equalizer, gain and
// processing switch below still apply.
void MediaProfile::ApplyEffectiveResolution(const EncoderSettings& settings) {
  for (const ResolutionTier& tier : kResolutionTiers) {
    if (tier.resolution != settings.resolution)
      continue;
    const bool in_range = settings.rate >= tier.low_rate && settings.rate <= tier.high_rate;
    const int32_t rate = in_range ? settings.rate : tier.fallback_rate;
    hd_.width = 1920;
    hd_.height = 1080;
    hd_.limit_width = tier.limit_width;
    hd_.video_encode.bit_rate = rate;
    hd_.video_encode.max_bit_rate = rate;
    if (tier.rate_sets_vbv_buffer)
      hd_.video_encode.vbv_buffer_size = rate;
    hd_.audio_process.audio_bit_rate = tier.audio_bit_rate;
    audio_.audio_bit_rate = tier.audio_bit_rate;
  }
  for (media::AudioProcessParams* audio : {&hd_.audio_process, &audio_}) {
    audio->equalizer_mode = settings.equalizer;
    audio->process_open = true;
    audio->audio_gain = static_cast<float>(settings.gain);
  }
}

// Landscape overwrites size, frame rate, bit rates and VBV buffer in both sets, so the page's
// video rate lasts only in portrait, which leaves the rates alone.
void MediaProfile::ApplyOrientationDefaults() {
  const bool portrait = local_profile_->IsVertical();
  for (media::MediaParams* params : {&general_, &hd_}) {
    if (!portrait) {
      params->width = 1280;
      params->height = 720;
      params->frame_rate = 30;
      params->limit_width = 1280;
      params->video_encode.x264_preset = 4;
      params->video_encode.bit_rate = 2000;
      params->video_encode.max_bit_rate = 2000;
      params->video_encode.vbv_buffer_size = 2000;
      continue;
    }
    // Portrait pictures keep a 9:16 size; any other becomes 360x640. Sizes come from the
    // files, so the products are taken in 64 bits.
    if (int64_t{params->width} * 16 != int64_t{params->height} * 9) {
      params->width = 360;
      params->height = 640;
      params->limit_width = 360;
    }
    params->video_encode.x264_preset = 6;
  }
}

bool MediaProfile::LoadProfileXml() {
  std::string text;
  if (!ReadProfileFile(program_folder_.Append("profile.xml"), &text))
    return false;
  ProfileXmlTargets targets;
  targets.general = &general_;
  targets.hd = &hd_;
  targets.audio = &audio_;
  targets.auto_reduce = &auto_reduce_;
  return ApplyProfileXml(text, targets);
}

// Starts from a new LogoParams, so logos gone from the file disappear. The old object is
// destroyed, and pointers obtained from logo_params() before this call end with it.
void MediaProfile::LoadLogoXml() {
  logo_params_ = std::make_unique<LogoParams>();
  std::string text;
  if (ReadProfileFile(program_folder_.Append("logo.xml"), &text))
    AddLogoXml(text, logo_params_.get());
  for (LogoParams::LogoMap* map : {&logo_params_->normal(), &logo_params_->hd()}) {
    for (auto& [index, entry] : *map) {
      const base::FilePath path = program_folder_.Append(entry->file_name);
      DecodeLogoPng(ToNarrowPath(path), entry.get());
    }
  }
  // Runs after the loop because removing entries while iterating over the maps could invalidate
  // the iteration.
  logo_params_->RemoveUndecoded();
}

}  // namespace content
