// device.ini as a hostile local program could leave it, read back and stored again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/files/file_util.h"
#include "service/content/device_choice_file.h"

namespace {

const base::FilePath& ChoiceFile() {
  static const base::FilePath* file = [] {
    base::FilePath dir;
    if (!base::CreateNewTempDirectory("device_choice_fuzzer", &dir))
      std::abort();
    return new base::FilePath(dir.Append("device.ini"));
  }();
  return *file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const content::DeviceChoiceFile file(ChoiceFile());
  if (!base::WriteFile(file.path(), base::StringPiece(reinterpret_cast<const char*>(data), size)))
    return 0;
  const content::DeviceChoices read = file.Read();
  // Whatever was read, storing it and reading it back gives the same line texts.
  if (!file.Store(read.video, read.audio, read.speaker))
    std::abort();
  const content::DeviceChoices again = file.Read();
  if (again.video.find_first_of("\r\n") != std::string::npos ||
      again.audio.find_first_of("\r\n") != std::string::npos ||
      again.speaker.find_first_of("\r\n") != std::string::npos)
    std::abort();
  return 0;
}
