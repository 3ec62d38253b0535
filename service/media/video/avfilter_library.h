// FFmpeg's filter library as the deinterlacer uses it, loaded when the first deinterlacer is
// made instead of with the service: with the libraries it brings along it is about a quarter
// of all the service maps and costs its start as much CPU, and nothing else uses it. It is
// loaded by the soname of the headers the service is built against (the Debian package's
// library) and its functions are looked up by name. A library that cannot be loaded, or lacks
// one of the functions, gives no table: the deinterlacer then passes pictures as they are.
// A loaded library stays for the life of the process.
#ifndef SERVICE_MEDIA_VIDEO_AVFILTER_LIBRARY_H_
#define SERVICE_MEDIA_VIDEO_AVFILTER_LIBRARY_H_

#include <memory>
#include <string>

extern "C" {
#include "libavfilter/avfilter.h"
#include "libavfilter/buffersink.h"
#include "libavfilter/buffersrc.h"
}

namespace media {

class AvfilterLibrary {
 public:
  // "libavfilter.so.<major>" of the headers.
  static std::string Soname();

  // The library, loaded on the first call for the whole process; null when it could not be
  // (logged once). Any thread.
  static const AvfilterLibrary* Shared();

  // Loads the library `soname` names; null with the reason in `error`.
  static std::unique_ptr<AvfilterLibrary> Load(const std::string& soname, std::string* error);

  AvfilterLibrary(const AvfilterLibrary&) = delete;
  AvfilterLibrary& operator=(const AvfilterLibrary&) = delete;

  decltype(&avfilter_graph_alloc) graph_alloc = nullptr;
  decltype(&avfilter_graph_free) graph_free = nullptr;
  decltype(&avfilter_get_by_name) get_by_name = nullptr;
  decltype(&avfilter_graph_create_filter) graph_create_filter = nullptr;
  decltype(&avfilter_link) link = nullptr;
  decltype(&avfilter_graph_config) graph_config = nullptr;
  decltype(&av_buffersrc_add_frame_flags) buffersrc_add_frame_flags = nullptr;
  decltype(&av_buffersink_get_frame) buffersink_get_frame = nullptr;

 private:
  AvfilterLibrary() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_AVFILTER_LIBRARY_H_
