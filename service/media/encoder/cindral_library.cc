/*
 * Finds the library beside the running program, loads it and fills a table of entry points. A
 * failed load leaves the whole table null, while a library that loads but lacks a name still
 * counts as loaded, so loaded() alone does not tell that a pointer can be called. The load is held
 * until destruction; pointers copied from the table should not outlive the object.
 */
#include "service/media/encoder/cindral_library.h"

#include <dlfcn.h>

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/logging.h"

namespace media {

namespace {

constexpr char kLibraryName[] = "libcindral.so";

// Looks `name` up into `slot`; false when the library lacks it.
template <typename Function>
bool Resolve(void* handle, const char* name, Function* slot) {
  *slot = reinterpret_cast<Function>(dlsym(handle, name));
  // The slot has been written either way, with null when the name is missing.
  return *slot != nullptr;
}

}  // namespace

// static
base::FilePath CindralLibrary::DefaultPath() {
  base::FilePath program;
  if (!base::PathService::Get(base::FILE_EXE, &program) || program.empty())
    return base::FilePath();
  return program.DirName().Append(kLibraryName);
}

CindralLibrary::CindralLibrary() : CindralLibrary(DefaultPath()) {}

CindralLibrary::CindralLibrary(const base::FilePath& path) {
  // Only an absolute path: a bare name would make the loader search for it.
  if (path.IsAbsolute())
    handle_ = dlopen(path.value().c_str(), RTLD_NOW | RTLD_LOCAL);
  // A relative path skips dlopen and arrives here with a null handle, like a load that failed.
  if (!handle_) {
    LOG(INFO) << "load cindral_dll failed";
    return;
  }
  Functions& f = functions_;
  Resolve(handle_, "cdrtcFFCreateCodec", &f.create_codec) &&
      Resolve(handle_, "cdrtcFFDeleteCodec", &f.delete_codec) &&
      Resolve(handle_, "cdrtcFFCodecProcess", &f.codec_process) &&
      Resolve(handle_, "cdrtcFpsCreate", &f.fps_create) &&
      Resolve(handle_, "cdrtcFpsUpdateTargetRates", &f.fps_update_target_rates) &&
      Resolve(handle_, "cdrtcFpsUpdateEncodedData", &f.fps_update_encoded_data) &&
      Resolve(handle_, "cdrtcFpsDropFrame", &f.fps_drop_frame) &&
      Resolve(handle_, "cdrtcFpsDestroy", &f.fps_destroy) &&
      Resolve(handle_, "cdrtcFpsSendFrameRate", &f.fps_send_frame_rate) &&
      Resolve(handle_, "cdrtcFpsSendBitRate", &f.fps_send_bit_rate);
}

CindralLibrary::~CindralLibrary() {
  if (handle_)
    dlclose(handle_);
}

}  // namespace media
