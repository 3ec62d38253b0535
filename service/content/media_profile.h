// Turns the service's profile files and the page's encoder settings into the MediaParams with
// which capture starts, and loads the logo pictures the video processor draws. It keeps a
// general parameter set and one for HD sources, and chooses between them per camera.
//
// Its inputs sit in the program's folder: profile.xml (encoder, audio and network tuning),
// hds.xml (HD devices and their deinterlacing) and logo.xml (the logos, with their PNG files).
// A missing file is never an error: the defaults and the values read before apply. The files
// are read again at every device setting, so edits take effect at the next one. Main thread
// only.
#ifndef SERVICE_CONTENT_MEDIA_PROFILE_H_
#define SERVICE_CONTENT_MEDIA_PROFILE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "service/content/hd_device_entry.h"
#include "service/content/logo_params.h"
#include "service/media/base/audio_process_params.h"
#include "service/media/base/media_params.h"

namespace media {
class LocalProfile;
}

namespace content {

struct EncoderSettings;

class MediaProfile {
 public:
  // The program's folder (path key 2), the process-wide local profile and this machine's
  // processor count.
  MediaProfile();
  // For tests: the files are read from `program_folder`, the switches go to `local_profile`
  // (not owned; it outlives this) and `processors` stands for the machine's count.
  MediaProfile(const base::FilePath& program_folder, media::LocalProfile* local_profile,
               int processors);
  ~MediaProfile();
  MediaProfile(const MediaProfile&) = delete;
  MediaProfile& operator=(const MediaProfile&) = delete;

  // At the plug-in's initialisation: the default sets, the processor rule, the logos.
  void Initialize(const std::string& command);
  // At every device setting, before the parameters are chosen.
  void Reload(const std::string& encoder_settings);
  // The parameters for one camera (its name in UTF-8).
  void SelectHdMode(media::MediaParams* out, const std::string& video_device) const;

  // Null until logo.xml was read once.
  const LogoParams* logo_params() const { return logo_params_.get(); }
  bool face_smoothing() const { return face_smoothing_; }

  const std::string& command() const { return command_; }
  const media::MediaParams& general_params() const { return general_; }
  const media::MediaParams& hd_params() const { return hd_; }
  const media::AudioProcessParams& audio_settings() const { return audio_; }
  const std::vector<HdDeviceEntry>& hd_devices() const { return hd_devices_; }
  bool effective() const { return effective_; }

 private:
  bool LoadHdsXml();
  // Applies the page's encoder settings and sends the settings report.
  void ReportSettings(const std::string& encoder_settings);
  void ApplyEffectiveResolution(const EncoderSettings& settings);
  void ApplyOrientationDefaults();
  bool LoadProfileXml();
  void LoadLogoXml();

  const base::FilePath program_folder_;
  media::LocalProfile* const local_profile_;
  const int processors_;

  std::string command_;
  media::MediaParams general_;
  media::MediaParams hd_;
  media::AudioProcessParams audio_;
  bool auto_reduce_ = true;
  int32_t max_sendbuffer_length_ = 10000;
  std::vector<HdDeviceEntry> hd_devices_;
  std::unique_ptr<LogoParams> logo_params_;
  bool face_smoothing_ = true;
  bool effective_ = false;
};

}  // namespace content

#endif  // SERVICE_CONTENT_MEDIA_PROFILE_H_
