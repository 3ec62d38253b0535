// device.ini: the camera, microphone and speaker the user chose last, so that the next session
// lists them first. Exactly three lines, video, audio and speaker, each ended by CR LF; no
// header. The file outlives the service and is shared by the user's sessions; the last writer
// wins.
//
// A value is written as the text the plug-in sent, up to its first NUL and with every CR and
// LF taken out, so a page value can never shift the lines the next session reads. The file is
// written beside itself and renamed over the old one, so a failed write keeps the old choices.
#ifndef SERVICE_CONTENT_DEVICE_CHOICE_FILE_H_
#define SERVICE_CONTENT_DEVICE_CHOICE_FILE_H_

#include <cstddef>
#include <string>

#include "base/files/file_path.h"

namespace content {

struct DeviceChoices {
  // What a text holds when no line gave it a value.
  static constexpr char kUnset[] = " ";

  // True when no text is exactly kUnset: only then are the choices preferred.
  bool AllSet() const;

  std::string video = kUnset;
  std::string audio = kUnset;
  std::string speaker = kUnset;
};

class DeviceChoiceFile {
 public:
  // The reading takes at most this many bytes of the file; a longer file reads as if cut there.
  static constexpr size_t kMaxFileBytes = 64 * 1024;

  // Path key 5 joined with "Dravu", "Sorvetil", "device.ini".
  DeviceChoiceFile();
  explicit DeviceChoiceFile(const base::FilePath& path);
  DeviceChoiceFile(const DeviceChoiceFile&) = delete;
  DeviceChoiceFile& operator=(const DeviceChoiceFile&) = delete;

  // False when the file could not be written; the old file is then left as it was. Callers
  // ignore the result: a store that fails is skipped without a message.
  bool Store(const std::string& video, const std::string& audio,
             const std::string& speaker) const;

  // The lines in order, without their line ends. A missing or unreadable file gives three
  // kUnset texts; the first line that cannot be read gives an empty text and leaves the ones
  // after it kUnset.
  DeviceChoices Read() const;

  const base::FilePath& path() const { return path_; }

 private:
  const base::FilePath path_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_DEVICE_CHOICE_FILE_H_
