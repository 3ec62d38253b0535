#include "service/content/device_choice_file.h"

#include <sstream>

#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "base/logging.h"
#include "service/base_additions/path_provider.h"

namespace content {

namespace {

base::FilePath DefaultPath() {
  base::RegisterPathProvider();
  base::FilePath app_data;
  if (!base::PathService::Get(base::DIR_ROAMING_APP_DATA, &app_data))
    return base::FilePath();
  return app_data.Append("Dravu").Append("Sorvetil").Append("device.ini");
}

// The value as one line: what a C string of it holds, without line breaks.
std::string AsLine(const std::string& value) {
  std::string line;
  for (char c : value) {
    if (c == '\0')
      break;
    if (c != '\r' && c != '\n')
      line.push_back(c);
  }
  return line;
}

// A line as the C runtime's text mode reads it: its CR LF end becomes LF.
bool ReadLine(std::istream& in, std::string* line) {
  if (!std::getline(in, *line))
    return false;
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
  return true;
}

}  // namespace

bool DeviceChoices::AllSet() const {
  return video != kUnset && audio != kUnset && speaker != kUnset;
}

DeviceChoiceFile::DeviceChoiceFile() : DeviceChoiceFile(DefaultPath()) {}

DeviceChoiceFile::DeviceChoiceFile(const base::FilePath& path) : path_(path) {}

bool DeviceChoiceFile::Store(const std::string& video, const std::string& audio,
                             const std::string& speaker) const {
  if (path_.empty())
    return false;
  const std::string contents =
      AsLine(video) + "\r\n" + AsLine(audio) + "\r\n" + AsLine(speaker) + "\r\n";
  base::FilePath temporary;
  if (!base::CreateTemporaryFileInDir(path_.DirName(), &temporary))
    return false;
  if (!base::WriteFile(temporary, contents) || !base::Move(temporary, path_)) {
    base::DeleteFile(temporary, false);
    return false;
  }
  return true;
}

DeviceChoices DeviceChoiceFile::Read() const {
  DeviceChoices choices;
  std::string contents;
  if (path_.empty() || !base::PathExists(path_))
    return choices;
  // A file longer than the cap is read as far as the cap: what fits still counts.
  base::FileReadError error = base::FileReadError::kNone;
  if (!base::ReadFileToStringWithMaxSize(path_, &contents, kMaxFileBytes, &error) &&
      error != base::FileReadError::kTooLarge) {
    // A FIFO, a device or a folder in the file's place is as good as no file.
    LOG(WARNING) << "device.ini " << path_.value() << " is " << base::FileReadErrorText(error)
                 << ": no stored device choices";
    return choices;
  }
  std::istringstream in(contents);
  for (std::string* text : {&choices.video, &choices.audio, &choices.speaker}) {
    if (!ReadLine(in, text)) {
      text->clear();
      break;
    }
  }
  return choices;
}

}  // namespace content
