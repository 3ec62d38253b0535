// The settings file is "Dravu/Sorvetil/settings.ini" under the roaming application data
// (path key 5), section "App":
//   enable_record  integer, non-zero turns local recording on
//   record_path    the recording folder (at most 259 characters), read only when recording is
//                  on and made with its parents at start; when it cannot be made recording
//                  stays on with no folder, and the recorder deals with that
//   alias, aliasnums  the play-by-alias alias (at most 259 characters) and its count
//   enable_logo    integer; with a file present a missing key turns the logo off
//   report_log     integer, handed to the report library's local log switch
// Without the file every value keeps its initial one and the report library hears nothing; so
// it is when something other than a regular file stands there (logged). The file is read once
// per reading pass (at most the private-profile reader's limit of it), not once per key.
//
// The switches are read on worker threads (the encode and render threads) while the main
// thread sets them, so they are atomics; the record path is written only while the instance
// is made. The alias belongs to the main thread.
#ifndef SERVICE_MEDIA_BASE_LOCAL_PROFILE_IMPL_H_
#define SERVICE_MEDIA_BASE_LOCAL_PROFILE_IMPL_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "platform/winstub/private_profile_file.h"
#include "service/media/base/local_profile.h"

namespace media {

class LocalProfileImpl final : public LocalProfile {
 public:
  // Makes the folder and its missing parents; true when it exists afterwards.
  using CreateFolderFunction = bool (*)(const base::FilePath& folder);

  // Reads DefaultSettingsFile().
  LocalProfileImpl();
  // Reads `settings_file`; record folders are made with `create_folder` (the base kit's
  // directory creation unless a test or fuzzer gives another).
  explicit LocalProfileImpl(const base::FilePath& settings_file,
                            CreateFolderFunction create_folder = nullptr);
  ~LocalProfileImpl();
  LocalProfileImpl(const LocalProfileImpl&) = delete;
  LocalProfileImpl& operator=(const LocalProfileImpl&) = delete;

  // Path key 5 joined with "Dravu", "Sorvetil", "settings.ini"; empty when the key cannot be
  // told (the file then counts as missing).
  static base::FilePath DefaultSettingsFile();

  // LocalProfile:
  bool IsRecordEnabled() const override;
  base::FilePath GetRecordPath() const override;
  bool IsLogoEnabled() const override;
  void SetLogoEnabled(bool enabled) override;
  void SetProtocol(int32_t protocol) override;
  int32_t GetProtocol() const override;
  void SetVertical(bool vertical) override;
  bool IsVertical() const override;
  const char* GetAlias(int32_t* count) override;

 private:
  void Load(CreateFolderFunction create_folder);
  // One reading of the settings file; nothing when it is missing or cannot be read.
  std::optional<winstub::PrivateProfileFile> ReadSettingsFile() const;
  // Replaces the alias and its count from the file's reading.
  void ReadAlias(const winstub::PrivateProfileFile& file);

  const base::FilePath settings_file_;

  std::atomic<bool> logo_enabled_{true};
  std::atomic<bool> vertical_{false};
  std::atomic<bool> record_enabled_{false};
  base::FilePath record_path_;  // Written only by the constructor.
  std::string alias_;           // UTF-8. Main thread.
  int32_t alias_count_ = 0;     // Main thread.
  std::atomic<int32_t> protocol_{0};
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_LOCAL_PROFILE_IMPL_H_
