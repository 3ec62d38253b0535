/*
 * Reads the settings file into memory when the object is made and answers from there afterwards.
 * Both reading passes, the load and the alias's re-reading, go through ReadSettingsFile, which
 * yields one reading to take several keys from, or nothing, in which case the values already held
 * stay. The setters change memory alone and write nothing back to the file, so what they set is
 * gone with the process.
 */
#include "service/media/base/local_profile_impl.h"

#include <optional>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/report/report_api.h"
#include "platform/winstub/private_profile_file.h"
#include "service/base_additions/path_provider.h"

namespace media {

namespace {

constexpr char16_t kSection[] = u"App";
// The text keys are read into buffers of this many characters, so a value keeps at most 259.
constexpr DWORD kTextBufferChars = 260;

base::LazyInstance<LocalProfileImpl>::Leaky g_local_profile = LAZY_INSTANCE_INITIALIZER;

// With the empty default a missing key and an empty value give the same result, an empty string.
std::u16string ReadText(const winstub::PrivateProfileFile& file, const char16_t* key) {
  std::vector<char16_t> buffer(kTextBufferChars, u'\0');
  file.GetString(kSection, key, u"", buffer.data(), kTextBufferChars);
  // Building the string from a bare pointer runs to the first zero, so the last cell is forced to
  // zero to end it inside the buffer.
  buffer.back() = u'\0';
  return std::u16string(buffer.data());
}

int32_t ReadInteger(const winstub::PrivateProfileFile& file, const char16_t* key) {
  return static_cast<int32_t>(file.GetInt(kSection, key, 0));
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
    : settings_file_(settings_file) {
  // Loading inside the constructor means the values are complete before a caller can hold the
  // object; a null function selects the real directory creation.
  Load(create_folder ? create_folder : &CreateFolderWithParents);
}

LocalProfileImpl::~LocalProfileImpl() = default;

// static
base::FilePath LocalProfileImpl::DefaultSettingsFile() {
  // Must come before Get, which can answer only for keys whose provider is registered.
  base::RegisterPathProvider();
  base::FilePath app_data;
  if (!base::PathService::Get(base::DIR_ROAMING_APP_DATA, &app_data))
    return base::FilePath();
  return app_data.Append("Dravu").Append("Sorvetil").Append("settings.ini");
}

// The existence check comes first so that a plainly missing file is not logged; the warning is for
// something that stands there but cannot be read.
std::optional<winstub::PrivateProfileFile> LocalProfileImpl::ReadSettingsFile() const {
  if (settings_file_.empty() || !base::PathExists(settings_file_))
    return std::nullopt;
  winstub::PrivateProfileFile file(settings_file_.value());
  if (!file.readable()) {
    // A FIFO, a device or a folder where the file belongs: as good as no file at all.
    LOG(WARNING) << "settings.ini " << settings_file_.value() << " is "
                 << base::FileReadErrorText(file.read_error())
                 << ": the settings keep their defaults";
    return std::nullopt;
  }
  return file;
}

void LocalProfileImpl::Load(CreateFolderFunction create_folder) {
  // Set ahead of the early return, so that without a file the logo is on; with a file the later
  // line overwrites it, and a missing key reads as 0, hence off.
  logo_enabled_ = true;
  const std::optional<winstub::PrivateProfileFile> file = ReadSettingsFile();
  if (!file)
    return;

  record_enabled_ = ReadInteger(*file, u"enable_record") != 0;
  if (record_enabled_) {
    // The limit of 259 counts UTF-16 units, so the UTF-8 text can be longer: 259 Chinese
    // characters of three bytes each make 777 bytes.
    const std::string folder = base::UTF16ToUTF8(ReadText(*file, u"record_path"));
    // The path is stored only after the folder was made or found, so a failure leaves it empty
    // while record_enabled_ stays true.
    if (!folder.empty() && create_folder(base::FilePath(folder)))
      record_path_ = base::FilePath(folder);
  }
  ReadAlias(*file);
  logo_enabled_ = ReadInteger(*file, u"enable_logo") != 0;
  // Called for a value of 0 too, so a readable file always leads to exactly one call per load.
  DURavozu::SetReportLocalLog(ReadInteger(*file, u"report_log") != 0);
}

void LocalProfileImpl::ReadAlias(const winstub::PrivateProfileFile& file) {
  // The "ANSI code page" of this platform is UTF-8.
  alias_ = base::UTF16ToUTF8(ReadText(file, u"alias"));
  alias_count_ = ReadInteger(file, u"aliasnums");
}

bool LocalProfileImpl::IsRecordEnabled() const { return record_enabled_; }

base::FilePath LocalProfileImpl::GetRecordPath() const { return record_path_; }

bool LocalProfileImpl::IsLogoEnabled() const { return logo_enabled_; }

void LocalProfileImpl::SetLogoEnabled(bool enabled) { logo_enabled_ = enabled; }

void LocalProfileImpl::SetProtocol(int32_t protocol) { protocol_ = protocol; }

int32_t LocalProfileImpl::GetProtocol() const { return protocol_; }

void LocalProfileImpl::SetVertical(bool vertical) { vertical_ = vertical; }

bool LocalProfileImpl::IsVertical() const { return vertical_; }

// The returned pointer points into alias_, which the next successful reading replaces, so a caller
// that needs the text longer has to copy it. A null `count` is allowed and skips that result.
const char* LocalProfileImpl::GetAlias(int32_t* count) {
  if (const std::optional<winstub::PrivateProfileFile> file = ReadSettingsFile())
    ReadAlias(*file);
  if (count)
    *count = alias_count_;
  return alias_.c_str();
}

}  // namespace media
