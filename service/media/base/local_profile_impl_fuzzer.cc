// settings.ini as a hostile local program could leave it, read the way the service reads it at
// start and at every play by alias.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/files/file_util.h"
#include "service/media/base/local_profile_impl.h"

namespace {

// Never makes a folder: the record path comes from the input and could name any place.
bool PretendToMakeFolder(const base::FilePath& folder) { return folder.value().size() % 2 == 0; }

const base::FilePath& SettingsFile() {
  static const base::FilePath* file = [] {
    base::FilePath dir;
    if (!base::CreateNewTempDirectory("local_profile_fuzzer", &dir))
      std::abort();
    return new base::FilePath(dir.Append("settings.ini"));
  }();
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const base::FilePath& file = SettingsFile();
  if (base::WriteFile(file, reinterpret_cast<const char*>(data), static_cast<int>(size)) !=
      static_cast<int>(size))
    return 0;
  media::LocalProfileImpl profile(file, &PretendToMakeFolder);
  int32_t count = 0;
  const char* alias = profile.GetAlias(&count);
  if (alias == nullptr || profile.GetRecordPath().value().size() > 4 * 259)
    std::abort();
  return 0;
}
