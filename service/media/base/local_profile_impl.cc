#include "service/media/base/local_profile_impl.h"

#include <vector>

#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "base/lazy_instance.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/report/report_api.h"
#include "platform/winstub/profile_api.h"
#include "service/base_additions/path_provider.h"

namespace media {

namespace {

constexpr char16_t kSection[] = u"App";
// The text keys are read into buffers of this many characters, so a value keeps at most 259.
constexpr DWORD kTextBufferChars = 260;

base::LazyInstance<LocalProfileImpl>::Leaky g_local_profile = LAZY_INSTANCE_INITIALIZER;

std::u16string ReadText(const std::u16string& file, const char16_t* key) {
  std::vector<char16_t> buffer(kTextBufferChars, u'\0');
  GetPrivateProfileStringW(kSection, key, u"", buffer.data(), kTextBufferChars, file.c_str());
  buffer.back() = u'\0';
  return std::u16string(buffer.data());
}

int32_t ReadInteger(const std::u16string& file, const char16_t* key) {
  return static_cast<int32_t>(GetPrivateProfileIntW(kSection, key, 0, file.c_str()));
}

bool CreateFolderWithParents(const base::FilePath& folder) {
  return base::CreateDirectory(folder);
}

}  // namespace

// static
LocalProfile* LocalProfile::GetInstance() { return g_local_profile.Pointer(); }

LocalProfileImpl::LocalProfileImpl() : LocalProfileImpl(DefaultSettingsFile()) {}

LocalProfileImpl::LocalProfileImpl(const base::FilePath& settings_file,
                                   CreateFolderFunction create_folder)
    : settings_file_(settings_file),
      settings_file_wide_(base::UTF8ToUTF16(settings_file.value())) {
  Load(create_folder ? create_folder : &CreateFolderWithParents);
}

LocalProfileImpl::~LocalProfileImpl() = default;

// static
base::FilePath LocalProfileImpl::DefaultSettingsFile() {
  base::RegisterPathProvider();
  base::FilePath app_data;
  if (!base::PathService::Get(base::DIR_ROAMING_APP_DATA, &app_data))
    return base::FilePath();
  return app_data.Append("Dravu").Append("Sorvetil").Append("settings.ini");
}

void LocalProfileImpl::Load(CreateFolderFunction create_folder) {
  logo_enabled_ = true;
  if (settings_file_.empty() || !base::PathExists(settings_file_))
    return;

  record_enabled_ = ReadInteger(settings_file_wide_, u"enable_record") != 0;
  if (record_enabled_) {
    const std::string folder = base::UTF16ToUTF8(ReadText(settings_file_wide_, u"record_path"));
    if (!folder.empty() && create_folder(base::FilePath(folder)))
      record_path_ = base::FilePath(folder);
  }
  ReadAlias();
  logo_enabled_ = ReadInteger(settings_file_wide_, u"enable_logo") != 0;
  DURavozu::SetReportLocalLog(ReadInteger(settings_file_wide_, u"report_log") != 0);
}

void LocalProfileImpl::ReadAlias() {
  if (settings_file_.empty() || !base::PathExists(settings_file_))
    return;
  // The "ANSI code page" of this platform is UTF-8.
  alias_ = base::UTF16ToUTF8(ReadText(settings_file_wide_, u"alias"));
  alias_count_ = ReadInteger(settings_file_wide_, u"aliasnums");
}

bool LocalProfileImpl::IsRecordEnabled() const { return record_enabled_; }

base::FilePath LocalProfileImpl::GetRecordPath() const { return record_path_; }

bool LocalProfileImpl::IsLogoEnabled() const { return logo_enabled_; }

void LocalProfileImpl::SetLogoEnabled(bool enabled) { logo_enabled_ = enabled; }

void LocalProfileImpl::SetProtocol(int32_t protocol) { protocol_ = protocol; }

int32_t LocalProfileImpl::GetProtocol() const { return protocol_; }

void LocalProfileImpl::SetVertical(bool vertical) { vertical_ = vertical; }

bool LocalProfileImpl::IsVertical() const { return vertical_; }

const char* LocalProfileImpl::GetAlias(int32_t* count) {
  ReadAlias();
  if (count)
    *count = alias_count_;
  return alias_.c_str();
}

}  // namespace media
