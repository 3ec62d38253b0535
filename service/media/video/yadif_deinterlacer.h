// Deinterlaces the capture with FFmpeg's YADIF filter, run through libavfilter's filter graph
// (buffer -> yadif -> buffersink, one thread). The filter library is loaded with the first
// deinterlacer (see avfilter_library.h); without it pictures pass as they are. YADIF rebuilds each picture from it and its two
// neighbours, so the filter answers a picture late: the first two pictures pass unchanged, and
// from the third on every picture is answered with the previous one, deinterlaced.
//
// Mode: bit 1 set switches the spatial check off (yadif mode 2), otherwise mode 0; either way
// one picture per picture. Parity: 0 top field first, 1 bottom field first; rows y with
// (parity XOR y) even are kept as they are, the others rebuilt.
#ifndef SERVICE_MEDIA_VIDEO_YADIF_DEINTERLACER_H_
#define SERVICE_MEDIA_VIDEO_YADIF_DEINTERLACER_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/size.h"

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

namespace media {

class AvfilterLibrary;

class YadifDeinterlacer {
 public:
  // With the process's filter library.
  YadifDeinterlacer(uint16_t mode, uint16_t parity);
  // With `filters` (not owned; null: none could be loaded).
  YadifDeinterlacer(uint16_t mode, uint16_t parity, const AvfilterLibrary* filters);
  ~YadifDeinterlacer();
  YadifDeinterlacer(const YadifDeinterlacer&) = delete;
  YadifDeinterlacer& operator=(const YadifDeinterlacer&) = delete;

  // The size of the pictures to come (even sides); sets up the filter graph. Pictures too
  // small for the filter (under 3 x 3), or with no filter library, pass through as they are.
  void SetSize(const gfx::Size& size);

  // The input for the first two pictures (and when no graph could be made); from the third on
  // a new picture, the previous one deinterlaced, or null when the filter gave none.
  scoped_refptr<Buffer> Process(const scoped_refptr<Buffer>& input);

  int yadif_mode() const { return (mode_ & 2) ? 2 : 0; }
  int yadif_parity() const { return parity_ & 1; }

 private:
  bool BuildGraph();
  void FreeGraph();
  // The answer the filter has for the last picture handed in, if any.
  scoped_refptr<Buffer> TakeOutput();

  const uint16_t mode_;
  const uint16_t parity_;
  const AvfilterLibrary* const filters_;
  gfx::Size size_;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* output_ = nullptr;
  int64_t pictures_ = 0;  // Handed in so far.
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_YADIF_DEINTERLACER_H_
