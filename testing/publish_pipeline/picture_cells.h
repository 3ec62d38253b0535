// The preview renderer's side of the stream player for the publish harness: every played
// stream (player key) gets a cell of its own, a .y4m file of the pictures it received. Pictures
// arrive on the outside engine's threads.
#ifndef TESTING_PUBLISH_PIPELINE_PICTURE_CELLS_H_
#define TESTING_PUBLISH_PIPELINE_PICTURE_CELLS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/media/render_callback.h"
#include "testing/demo/y4m_writer.h"

namespace sorvetil::publish_pipeline {

class PictureCells final : public media::RenderCallback {
 public:
  // Cells are written as `folder`/cell_N.y4m, N counting from 0 in order of first picture.
  explicit PictureCells(std::string folder);
  ~PictureCells();

  void OnRenderFrame(uint64_t player_key, const media::RenderPictureDesc& picture) override;
  void OnRenderNotify(uint64_t player_key) override;
  void OnRenderStop(uint64_t player_key) override;

  // Closes every cell; the paths of the files written.
  std::vector<std::string> Close();
  int pictures(uint64_t player_key) const;
  std::vector<uint64_t> stopped() const;

 private:
  struct Cell {
    std::string path;
    demo::Y4mWriter writer;
    int pictures = 0;
  };

  const std::string folder_;
  mutable std::mutex mutex_;
  std::map<uint64_t, std::unique_ptr<Cell>> cells_;  // Guarded by mutex_.
  std::vector<uint64_t> stopped_;                    // Guarded by mutex_.
};

}  // namespace sorvetil::publish_pipeline

#endif  // TESTING_PUBLISH_PIPELINE_PICTURE_CELLS_H_
