// One render endpoint of the virtual bus (a speaker): its id, its name, its mix format, and
// the streams open on it. Each period of the bus clock it mixes its started render streams
// and hands the mix to its started loopback streams.
#ifndef PLATFORM_WASAPI_AUDIO_BUS_ENDPOINT_H_
#define PLATFORM_WASAPI_AUDIO_BUS_ENDPOINT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wasapi/audio_bus/loopback_stream.h"
#include "platform/wasapi/audio_bus/render_stream.h"
#include "platform/wasapi/audio_bus/stream_format.h"

namespace audio_bus {

class Endpoint {
 public:
  Endpoint(std::string id, std::optional<std::string> name, const StreamFormat& mix_format,
           bool extensible);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  const std::string& id() const { return id_; }
  const std::optional<std::string>& name() const { return name_; }
  const StreamFormat& mix_format() const { return mix_format_; }
  // Whether the mix format is announced as WAVEFORMATEXTENSIBLE.
  bool extensible() const { return extensible_; }
  bool removed() const { return removed_.load(); }

  // Null once the endpoint is removed.
  std::shared_ptr<RenderStream> OpenRenderStream(const StreamFormat& format,
                                                 size_t capacity_frames);
  std::shared_ptr<LoopbackStream> OpenLoopbackStream(const StreamFormat& format,
                                                     size_t capacity_frames);

  // The streams open on it now, in the order they were opened.
  std::vector<std::shared_ptr<RenderStream>> RenderStreams();
  std::vector<std::shared_ptr<LoopbackStream>> LoopbackStreams();

  // Every stream open on it is invalidated.
  void Remove();
  // One period; the callbacks to run once no lock is held are appended to `callbacks`.
  void Tick(uint64_t time, std::vector<std::function<void()>>* callbacks);
  // `periods` went by unplayed: each loopback stream marks the gap.
  void Skip(int64_t periods);

 private:
  const std::string id_;
  const std::optional<std::string> name_;
  const StreamFormat mix_format_;
  const bool extensible_;
  std::atomic<bool> removed_{false};
  std::mutex lock_;
  // The streams belong to their clients; the endpoint forgets those that went.
  std::vector<std::weak_ptr<RenderStream>> render_streams_;      // guarded by lock_
  std::vector<std::weak_ptr<LoopbackStream>> loopback_streams_;  // guarded by lock_
};

}  // namespace audio_bus

#endif  // PLATFORM_WASAPI_AUDIO_BUS_ENDPOINT_H_
