// A render callback for the player's tests: it keeps what it was handed, from any thread, and
// fails the test when a picture arrives after the test closed it.
#ifndef SERVICE_MEDIA_PLAYER_TEST_RECORDING_RENDER_CALLBACK_H_
#define SERVICE_MEDIA_PLAYER_TEST_RECORDING_RENDER_CALLBACK_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "service/media/render_callback.h"

namespace media {
namespace test {

class RecordingRenderCallback final : public RenderCallback {
 public:
  struct Frame {
    uint64_t key;
    RenderPictureDesc picture;
    uint8_t first_luma;
  };

  void OnRenderFrame(uint64_t player_key, const RenderPictureDesc& picture) override {
    EXPECT_FALSE(closed_.load()) << "a picture arrived after the player was destroyed";
    std::lock_guard<std::mutex> hold(mutex_);
    frames_.push_back({player_key, picture, picture.y ? picture.y[0] : uint8_t{0}});
  }
  void OnRenderNotify(uint64_t /*player_key*/) override {}
  void OnRenderStop(uint64_t player_key) override {
    std::lock_guard<std::mutex> hold(mutex_);
    stops_.push_back(player_key);
  }

  // No picture may arrive from now on.
  void Close() { closed_.store(true); }

  std::vector<Frame> frames() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return frames_;
  }
  std::vector<uint64_t> stops() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stops_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Frame> frames_;
  std::vector<uint64_t> stops_;
  std::atomic<bool> closed_{false};
};

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_PLAYER_TEST_RECORDING_RENDER_CALLBACK_H_
