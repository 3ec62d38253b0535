/*
 * Writes the pictures of each player key to a .y4m file of its own. A key's first picture opens
 * its cell, and every picture is repacked without stride padding before it is written. One mutex
 * covers cells and stop records, so render callbacks and the harness's queries may come from
 * different threads.
 */
#include "testing/publish_pipeline/picture_cells.h"

#include <utility>
#include <vector>

namespace sorvetil::publish_pipeline {

PictureCells::PictureCells(std::string folder) : folder_(std::move(folder)) {}

PictureCells::~PictureCells() { Close(); }

void PictureCells::OnRenderFrame(uint64_t player_key, const media::RenderPictureDesc& picture) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The lookup inserts the key at once, so size() - 1 below numbers the new cell: the first key
  // gets cell_0.
  std::unique_ptr<Cell>& cell = cells_[player_key];
  if (!cell) {
    cell = std::make_unique<Cell>();
    cell->path = folder_ + "/cell_" + std::to_string(cells_.size() - 1) + ".y4m";
    std::string error;
    if (!cell->writer.Open(cell->path, picture.width, picture.height, 25, 1, &error))
      return;
  }
  // The planes carry the player's strides; the writer takes packed planes.
  const int w = picture.width;
  const int h = picture.height;
  // Chroma sizes round up for odd pictures: 5 x 3 has 3 x 2 chroma planes, 15 + 2 * 6 = 27 bytes
  // in all.
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  uint8_t* at = packed.data();
  for (int row = 0; row < h; ++row, at += w)
    std::copy(picture.y + static_cast<size_t>(row) * picture.y_stride,
              picture.y + static_cast<size_t>(row) * picture.y_stride + w, at);
  // U must be packed before V, as the plane pointers below assume that order.
  for (const auto& [plane, stride] : {std::make_pair(picture.u, picture.u_stride),
                                      std::make_pair(picture.v, picture.v_stride)}) {
    for (int row = 0; row < ch; ++row, at += cw)
      std::copy(plane + static_cast<size_t>(row) * stride,
                plane + static_cast<size_t>(row) * stride + cw, at);
  }
  const uint8_t* y = packed.data();
  const uint8_t* u = y + static_cast<size_t>(w) * h;
  const uint8_t* v = u + static_cast<size_t>(cw) * ch;
  if (cell->writer.WriteFrame(y, u, v, w, h))
    ++cell->pictures;
}

void PictureCells::OnRenderNotify(uint64_t /*player_key*/) {}

// Only records the key; the cell stays open until Close().
void PictureCells::OnRenderStop(uint64_t player_key) {
  std::lock_guard<std::mutex> hold(mutex_);
  stopped_.push_back(player_key);
}

// May run again, as the destructor does: closed writers are skipped and cells are kept, so
// pictures() still answers. Paths come in key order, not in cell number order.
std::vector<std::string> PictureCells::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> paths;
  for (auto& [key, cell] : cells_) {
    if (cell->writer.is_open())
      cell->writer.Close();
    paths.push_back(cell->path);
  }
  return paths;
}

int PictureCells::pictures(uint64_t player_key) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = cells_.find(player_key);
  return found == cells_.end() ? 0 : found->second->pictures;
}

std::vector<uint64_t> PictureCells::stopped() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return stopped_;
}

}  // namespace sorvetil::publish_pipeline
