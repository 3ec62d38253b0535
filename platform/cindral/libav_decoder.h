// One libavcodec decoder with its reusable frame and packet: what the audio and the video
// decoder share (opening, feeding one packet, draining the frames that come out).
#ifndef PLATFORM_CINDRAL_LIBAV_DECODER_H_
#define PLATFORM_CINDRAL_LIBAV_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cindral {

class LibavDecoder {
 public:
  // Opens libavcodec's decoder of `codec_id` after `configure` has set up its context. Null
  // when there is no such decoder, an allocation failed, `configure` returned false or the
  // decoder did not open.
  static std::unique_ptr<LibavDecoder> Open(
      AVCodecID codec_id, const std::function<bool(AVCodecContext*)>& configure);
  ~LibavDecoder();
  LibavDecoder(const LibavDecoder&) = delete;
  LibavDecoder& operator=(const LibavDecoder&) = delete;

  // Feeds `size` bytes as one packet and hands every frame that comes out to `take`, which
  // returns false for a frame it cannot use; the frame is released after `take` returns.
  // False when the packet or a frame was refused or the decoder failed; the frames before a
  // failure have been handed over.
  bool Decode(const uint8_t* data, size_t size, const std::function<bool(const AVFrame&)>& take);

 private:
  LibavDecoder(AVCodecContext* context, AVFrame* frame, AVPacket* packet);

  AVCodecContext* context_;
  AVFrame* frame_;
  AVPacket* packet_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_LIBAV_DECODER_H_
