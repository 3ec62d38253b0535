#include "service/media/video/avfilter_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "base/logging.h"
#include "libavfilter/version_major.h"

namespace media {

// static
std::string AvfilterLibrary::Soname() {
  return "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR);
}

// static
const AvfilterLibrary* AvfilterLibrary::Shared() {
  static const AvfilterLibrary* const shared = [] {
    std::string error;
    std::unique_ptr<AvfilterLibrary> library = Load(Soname(), &error);
    if (!library)
      LOG(ERROR) << "Capture: cannot load " << Soname() << " (" << error
                 << "); pictures are not deinterlaced";
    return library.release();
  }();
  return shared;
}

// static
std::unique_ptr<AvfilterLibrary> AvfilterLibrary::Load(const std::string& soname,
                                                       std::string* error) {
  // By the bare soname: the system's library folders, where the package puts it.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    *error = reason ? reason : "cannot be loaded";
    return nullptr;
  }
  std::unique_ptr<AvfilterLibrary> library(new AvfilterLibrary);
  AvfilterLibrary& l = *library;
  std::string missing;
  // Looks `name` up into `slot`; false when the library lacks it.
  const auto find = [&](const char* name, auto* slot) {
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(handle, name));
    if (!*slot) missing = name;
    return *slot != nullptr;
  };
  const bool complete = find("avfilter_graph_alloc", &l.graph_alloc) &&
                        find("avfilter_graph_free", &l.graph_free) &&
                        find("avfilter_get_by_name", &l.get_by_name) &&
                        find("avfilter_graph_create_filter", &l.graph_create_filter) &&
                        find("avfilter_link", &l.link) &&
                        find("avfilter_graph_config", &l.graph_config) &&
                        find("av_buffersrc_add_frame_flags", &l.buffersrc_add_frame_flags) &&
                        find("av_buffersink_get_frame", &l.buffersink_get_frame);
  if (!complete) {
    *error = soname + " has no " + missing;
    // Nothing of it is in use: this load may go again.
    dlclose(handle);
    return nullptr;
  }
  // The handle is never closed: the library may hold state that outlives any one graph.
  return library;
}

}  // namespace media
