// Pictures of any size, buffers shorter than their pictures, and played pictures of other
// sizes, as a misbehaving camera path or player could hand them to the renderer: the views
// refuse what their buffers cannot hold, and neither the composition nor the level bar reads
// or writes past a buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/media/base/buffer.h"
#include "service/media/video/level_bar.h"
#include "service/media/video/preview_composer.h"
#include "service/media/video/render_layout.h"

namespace {

// Consumes the input from the front; zeros once it is used up.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Next(uint32_t bound) {
    uint32_t value = 0;
    for (int i = 0; i < 2 && position_ < size_; ++i) value = (value << 8) | data_[position_++];
    return bound == 0 ? 0 : value % bound;
  }

 private:
  const uint8_t* const data_;
  const size_t size_;
  size_t position_ = 0;
};

// A buffer of `size` bytes filled from the position; the size may be short of the picture.
scoped_refptr<media::Buffer> MakeBuffer(uint32_t size) {
  if (size == 0) return media::Buffer::CreateEmpty();
  scoped_refptr<media::Buffer> buffer = media::Buffer::Create(size);
  for (uint32_t i = 0; i < size; ++i) buffer->data()[i] = static_cast<uint8_t>(i * 31);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  const int32_t width = static_cast<int32_t>(reader.Next(1300));
  const int32_t height = static_cast<int32_t>(reader.Next(1300));
  const uint32_t full = width * height * 3 / 2 + 8;
  scoped_refptr<media::Buffer> camera_bytes = MakeBuffer(reader.Next(full + 1));
  const media::I420View camera = media::I420View::OfPackedBuffer(*camera_bytes, width, height);

  std::vector<scoped_refptr<media::Buffer>> played_bytes;
  std::vector<media::I420View> played;
  const uint32_t streams = reader.Next(4);
  for (uint32_t i = 0; i < streams; ++i) {
    const int32_t w = static_cast<int32_t>(reader.Next(700));
    const int32_t h = static_cast<int32_t>(reader.Next(700));
    played_bytes.push_back(MakeBuffer(reader.Next(media::I420View::TightSize(w, h) + 2)));
    played.push_back(media::I420View::OfTightBuffer(*played_bytes.back(), w, h));
  }
  const media::RenderLayout layout =
      media::ComputeRenderLayout(static_cast<int32_t>(played.size()), gfx::Size(width, height));
  media::PreviewComposer composer;
  scoped_refptr<media::Buffer> finished = composer.Compose(camera, played, layout);
  if (finished) {
    const double volume = static_cast<double>(reader.Next(300)) / 100.0 - 0.5;
    media::LevelBar().Draw(finished->data(), layout.render_size.width(),
                           layout.cell_size.height(), volume);
  }
  return 0;
}
