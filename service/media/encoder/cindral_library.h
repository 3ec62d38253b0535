// The outside engine library as the engine-side encoders use it: loaded by absolute path from
// the running program's folder (never through a search path) and its entry points looked up
// by name, in a fixed order that stops at the first name the library lacks (the later ones
// stay unresolved). Each encoder holds its own load; the system keeps one copy of the library
// in the process however many there are.
#ifndef SERVICE_MEDIA_ENCODER_CINDRAL_LIBRARY_H_
#define SERVICE_MEDIA_ENCODER_CINDRAL_LIBRARY_H_

#include "base/files/file_path.h"
#include "platform/cindral/cindral_api.h"

namespace media {

class CindralLibrary {
 public:
  struct Functions {
    decltype(&cdrtcFFCreateCodec) create_codec = nullptr;
    decltype(&cdrtcFFDeleteCodec) delete_codec = nullptr;
    decltype(&cdrtcFFCodecProcess) codec_process = nullptr;
    decltype(&cdrtcFpsCreate) fps_create = nullptr;
    decltype(&cdrtcFpsUpdateTargetRates) fps_update_target_rates = nullptr;
    decltype(&cdrtcFpsUpdateEncodedData) fps_update_encoded_data = nullptr;
    decltype(&cdrtcFpsDropFrame) fps_drop_frame = nullptr;
    decltype(&cdrtcFpsDestroy) fps_destroy = nullptr;
    decltype(&cdrtcFpsSendFrameRate) fps_send_frame_rate = nullptr;
    decltype(&cdrtcFpsSendBitRate) fps_send_bit_rate = nullptr;
  };

  // "libcindral.so" in the folder of the running program (path key FILE_EXE); empty when the
  // program's path cannot be told.
  static base::FilePath DefaultPath();

  // Loads DefaultPath(); logs "load cindral_dll failed" when that fails.
  CindralLibrary();
  // Loads `path`, which must be absolute.
  explicit CindralLibrary(const base::FilePath& path);
  // Releases this load of the library.
  ~CindralLibrary();
  CindralLibrary(const CindralLibrary&) = delete;
  CindralLibrary& operator=(const CindralLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const Functions& functions() const { return functions_; }

 private:
  void* handle_ = nullptr;
  Functions functions_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_CINDRAL_LIBRARY_H_
