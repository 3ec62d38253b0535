#include "service/media/video/yadif_deinterlacer.h"

#include <string>

extern "C" {
#include "libavutil/frame.h"
#include "libavutil/imgutils.h"
#include "libavutil/pixfmt.h"
}

#include "base/logging.h"
#include "service/media/video/avfilter_library.h"
#include "service/media/video/i420_picture.h"

namespace media {

namespace {

// Pictures before the first answer that counts: YADIF needs a picture on either side.
constexpr int64_t kPassedThrough = 2;

// A frame of the filter's own holding a copy of the packed picture. FFmpeg's filters read a
// little past the end of rows and planes (their vector loops work in whole blocks), which the
// padding of FFmpeg's frame buffers allows for and our packed pictures have none of.
AVFrame* CopyIntoFrame(const scoped_refptr<Buffer>& buffer, const gfx::Size& size, int64_t pts) {
  const scoped_refptr<VideoFrame> planes = WrapI420(buffer, size);
  if (!planes) return nullptr;
  AVFrame* frame = av_frame_alloc();
  if (!frame) return nullptr;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = size.width();
  frame->height = size.height();
  frame->pts = pts;
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? size.width() : size.width() / 2;
    const int height = plane == 0 ? size.height() : size.height() / 2;
    av_image_copy_plane(frame->data[plane], frame->linesize[plane],
                        planes->data(static_cast<size_t>(plane)),
                        planes->stride(static_cast<size_t>(plane)), width, height);
  }
  return frame;
}

// Copies the filter's picture into a packed one of ours.
scoped_refptr<Buffer> CopyFrame(const AVFrame& frame, const gfx::Size& size) {
  if (frame.width != size.width() || frame.height != size.height()) return nullptr;
  scoped_refptr<Buffer> buffer = NewI420(size);
  const scoped_refptr<VideoFrame> planes = WrapI420(buffer, size);
  if (!planes) return nullptr;
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? size.width() : size.width() / 2;
    const int height = plane == 0 ? size.height() : size.height() / 2;
    av_image_copy_plane(planes->data(static_cast<size_t>(plane)),
                        planes->stride(static_cast<size_t>(plane)), frame.data[plane],
                        frame.linesize[plane], width, height);
  }
  return buffer;
}

}  // namespace

YadifDeinterlacer::YadifDeinterlacer(uint16_t mode, uint16_t parity)
    : YadifDeinterlacer(mode, parity, AvfilterLibrary::Shared()) {}

YadifDeinterlacer::YadifDeinterlacer(uint16_t mode, uint16_t parity,
                                     const AvfilterLibrary* filters)
    : mode_(mode), parity_(parity), filters_(filters) {}

YadifDeinterlacer::~YadifDeinterlacer() { FreeGraph(); }

void YadifDeinterlacer::SetSize(const gfx::Size& size) {
  FreeGraph();
  size_ = size;
  pictures_ = 0;
  if (!BuildGraph()) {
    LOG(WARNING) << "Capture: no deinterlacing filter for " << size.width() << "x"
                 << size.height() << "; pictures pass as they are";
    FreeGraph();
  }
}

bool YadifDeinterlacer::BuildGraph() {
  // The filter rebuilds a row from the two around it: it needs three of each.
  if (size_.width() < 3 || size_.height() < 3 || !filters_) return false;
  const AvfilterLibrary& f = *filters_;
  graph_ = f.graph_alloc();
  output_ = av_frame_alloc();
  if (!graph_ || !output_) return false;
  graph_->nb_threads = 1;  // The router's thread does the work, as for every other step.
  const std::string source_args = "video_size=" + std::to_string(size_.width()) + "x" +
                                  std::to_string(size_.height()) + ":pix_fmt=" +
                                  std::to_string(AV_PIX_FMT_YUV420P) +
                                  ":time_base=1/1000000:pixel_aspect=1/1";
  const std::string yadif_args = "mode=" + std::to_string(yadif_mode()) +
                                 ":parity=" + std::to_string(yadif_parity()) + ":deint=all";
  AVFilterContext* yadif = nullptr;
  return f.graph_create_filter(&source_, f.get_by_name("buffer"), "in", source_args.c_str(),
                               nullptr, graph_) >= 0 &&
         f.graph_create_filter(&yadif, f.get_by_name("yadif"), "yadif", yadif_args.c_str(),
                               nullptr, graph_) >= 0 &&
         f.graph_create_filter(&sink_, f.get_by_name("buffersink"), "out", nullptr, nullptr,
                               graph_) >= 0 &&
         f.link(source_, 0, yadif, 0) >= 0 && f.link(yadif, 0, sink_, 0) >= 0 &&
         f.graph_config(graph_, nullptr) >= 0;
}

void YadifDeinterlacer::FreeGraph() {
  // A graph exists only when the library does.
  if (graph_) filters_->graph_free(&graph_);
  av_frame_free(&output_);
  source_ = nullptr;
  sink_ = nullptr;
}

scoped_refptr<Buffer> YadifDeinterlacer::Process(const scoped_refptr<Buffer>& input) {
  if (!graph_) return input;
  ++pictures_;
  AVFrame* frame = CopyIntoFrame(input, size_, pictures_);
  const int added = frame ? filters_->buffersrc_add_frame_flags(source_, frame, 0) : -1;
  av_frame_free(&frame);
  scoped_refptr<Buffer> output = added >= 0 ? TakeOutput() : nullptr;
  return pictures_ > kPassedThrough ? output : input;
}

scoped_refptr<Buffer> YadifDeinterlacer::TakeOutput() {
  scoped_refptr<Buffer> output;
  while (filters_->buffersink_get_frame(sink_, output_) >= 0) {
    output = CopyFrame(*output_, size_);
    av_frame_unref(output_);
  }
  return output;
}

}  // namespace media
