// What a renderer's tests receive: every volume and finished picture the renderer hands to its
// delegate, and a way to wait, without sleeping, until what it was given has arrived.
#ifndef SERVICE_MEDIA_VIDEO_TEST_RECORDING_RENDER_DELEGATE_H_
#define SERVICE_MEDIA_VIDEO_TEST_RECORDING_RENDER_DELEGATE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/run_loop.h"
#include "service/media/render_delegate.h"
#include "service/media/video/render_frame.h"

namespace media::test {

struct FinishedPicture {
  std::vector<uint8_t> rows;  // B, G, R, bottom-up.
  int32_t length = 0;
  int32_t width = 0;
  int32_t height = 0;

  std::array<uint8_t, 3> PixelAt(int x, int memory_row) const {
    const uint8_t* p = rows.data() + (static_cast<size_t>(memory_row) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

class RecordingRenderDelegate : public RenderDelegate {
 public:
  void OnVolume(double level) override { volumes.push_back(level); }
  void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) override {
    pictures.push_back({std::vector<uint8_t>(data, data + length), length, width, height});
  }

  std::vector<double> volumes;
  std::vector<FinishedPicture> pictures;
};

// Runs the calling thread's loop until the renderer has composed what it was given and the
// finished pictures have reached the delegate: the render thread's tasks run in order, so a
// task posted after them posts its quit behind their deliveries.
inline void FlushRenderer(RenderFrame& renderer) {
  base::RunLoop run_loop;
  renderer.render_loop()->PostTask(
      FROM_HERE, base::Bind(
                     [](scoped_refptr<base::MessageLoopProxy> ui, base::Closure quit) {
                       ui->PostTask(FROM_HERE, quit);
                     },
                     base::MessageLoopProxy::current(), run_loop.QuitClosure()));
  run_loop.Run();
}

}  // namespace media::test

#endif  // SERVICE_MEDIA_VIDEO_TEST_RECORDING_RENDER_DELEGATE_H_
