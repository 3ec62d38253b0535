/*
 * Turns the sound queued in the render streams into one mix per period. Tick adds them into a
 * zeroed float buffer, passes that buffer on to the loopback streams and collects the callbacks
 * for its caller to run. The lists hold weak pointers, so a closed stream drops out the next time
 * a list is read. lock_ guards the lists, while the streams guard their own queues.
 */
#include "platform/wasapi/audio_bus/endpoint.h"

#include <algorithm>

namespace audio_bus {

namespace {

// The live streams of the list; expired ones are dropped from it.
template <class Stream>
std::vector<std::shared_ptr<Stream>> Live(std::vector<std::weak_ptr<Stream>>* streams) {
  std::vector<std::shared_ptr<Stream>> live;
  // Locking first keeps every stream in the result alive, so the erase below can only take out
  // streams that are already gone.
  for (const auto& weak : *streams)
    if (auto stream = weak.lock()) live.push_back(std::move(stream));
  streams->erase(std::remove_if(streams->begin(), streams->end(),
                                [](const auto& weak) { return weak.expired(); }),
                 streams->end());
  return live;
}

}  // namespace

Endpoint::Endpoint(std::string id, std::optional<std::string> name,
                   const StreamFormat& mix_format, bool extensible)
    : id_(std::move(id)), name_(std::move(name)), mix_format_(mix_format), extensible_(extensible) {}

Endpoint::~Endpoint() = default;

std::shared_ptr<RenderStream> Endpoint::OpenRenderStream(const StreamFormat& format,
                                                         size_t capacity_frames) {
  if (removed()) return nullptr;
  auto stream = std::make_shared<RenderStream>(format, mix_format_, capacity_frames);
  std::lock_guard<std::mutex> hold(lock_);
  render_streams_.push_back(stream);
  return stream;
}

std::shared_ptr<LoopbackStream> Endpoint::OpenLoopbackStream(const StreamFormat& format,
                                                             size_t capacity_frames) {
  if (removed()) return nullptr;
  auto stream = std::make_shared<LoopbackStream>(format, capacity_frames);
  std::lock_guard<std::mutex> hold(lock_);
  loopback_streams_.push_back(stream);
  return stream;
}

std::vector<std::shared_ptr<RenderStream>> Endpoint::RenderStreams() {
  std::lock_guard<std::mutex> hold(lock_);
  return Live(&render_streams_);
}

std::vector<std::shared_ptr<LoopbackStream>> Endpoint::LoopbackStreams() {
  std::lock_guard<std::mutex> hold(lock_);
  return Live(&loopback_streams_);
}

void Endpoint::Remove() {
  // The flag goes up first: calls that check it from here on turn back before they touch the
  // lists.
  removed_.store(true);
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& stream : Live(&render_streams_)) stream->Invalidate();
  for (auto& stream : Live(&loopback_streams_)) stream->Invalidate();
}

void Endpoint::Skip(int64_t periods) {
  // Zero must turn back too, since a loopback stream would mark a gap even for no frames, and a
  // negative count would become huge as size_t.
  if (removed() || periods <= 0) return;
  // Render streams are left alone, so what they have queued plays after the gap. At 48 kHz, 60
  // periods move the capture position on by 60 * 480 = 28800 frames.
  for (auto& stream : LoopbackStreams())
    stream->Skip(mix_format_.period_frames() * static_cast<size_t>(periods));
}

void Endpoint::Tick(uint64_t time, std::vector<std::function<void()>>* callbacks) {
  if (removed()) return;
  std::vector<std::shared_ptr<RenderStream>> renders;
  std::vector<std::shared_ptr<LoopbackStream>> loopbacks;
  {
    // The lists are copied so that clients can open streams while the mixing runs; the shared
    // pointers keep the streams alive until the period is done.
    std::lock_guard<std::mutex> hold(lock_);
    renders = Live(&render_streams_);
    loopbacks = Live(&loopback_streams_);
  }
  const size_t frames = mix_format_.period_frames();
  std::vector<float> mix(frames * static_cast<size_t>(mix_format_.channels), 0.0f);
  bool sound = false;
  for (auto& stream : renders) {
    std::function<void()> callback;
    // MixInto stands left of the || because a true `sound` there would short-circuit and leave the
    // later streams out of the mix.
    sound = stream->MixInto(mix.data(), frames, &callback) || sound;
    if (callback && stream->started()) callbacks->push_back(std::move(callback));
  }
  for (auto& stream : loopbacks) {
    std::function<void()> callback;
    // The silent flag says that no stream had a frame to play, not that the samples are zero: a
    // client that queued zeros counts as sound.
    stream->Deliver(mix.data(), frames, !sound, time, &callback);
    if (callback && stream->started()) callbacks->push_back(std::move(callback));
  }
}

}  // namespace audio_bus
