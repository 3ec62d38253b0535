/*
 * Makes repeatable camera pictures and microphone packets out of nothing but the options and an
 * index. No call changes any state, so pictures and packets can be asked for in any order, or
 * twice, with the same result. Both kinds take their timestamps from first_capture_us, which keeps
 * them on one clock: at the default 25 pictures a second, picture 1 and audio packet 4 both fall
 * 40000 us after the start.
 */
#include "testing/publish_pipeline/synthetic_capture.h"

#include <cmath>
#include <vector>

#include "service/media/base/buffer.h"
#include "service/media/base/channel_layout.h"

namespace sorvetil::publish_pipeline {

SyntheticCapture::SyntheticCapture(const Options& options) : options_(options) {}

media::VideoCaptureParams SyntheticCapture::video_format() const {
  return media::VideoCaptureParams(options_.width, options_.height, options_.frame_rate,
                                   media::PIXEL_FORMAT_I420);
}

media::AudioParameters SyntheticCapture::audio_format() const {
  media::AudioParameters format;
  format.Reset(options_.channels == 1 ? media::CHANNEL_LAYOUT_MONO : media::CHANNEL_LAYOUT_STEREO,
               options_.channels, options_.sample_rate, 16,
               static_cast<int32_t>(options_.sample_rate * kAudioPacketUs / 1000000));
  return format;
}

media::VideoCaptureData SyntheticCapture::Picture(int64_t index) const {
  const int w = options_.width;
  const int h = options_.height;
  const size_t luma = static_cast<size_t>(w) * h;
  // The U and V planes follow the luma, each a quarter of its size: 640 x 480 takes 307200 + 2 *
  // 76800 = 460800 bytes.
  scoped_refptr<media::Buffer> picture =
      media::Buffer::Create(static_cast<uint32_t>(luma + 2 * (luma / 4)));
  uint8_t* y = picture->data();
  // A bar that moves across a gradient, so that pictures differ and motion can be found.
  const int bar = static_cast<int>((index * 8) % w);
  for (int row = 0; row < h; ++row) {
    for (int column = 0; column < w; ++column) {
      const bool in_bar = column >= bar && column < bar + 32;
      // The gradient stays below 216, so the bar at 235 stands out everywhere.
      y[static_cast<size_t>(row) * w + column] =
          in_bar ? 235 : static_cast<uint8_t>(16 + (column + row) * 200 / (w + h));
    }
  }
  uint8_t* chroma = picture->data() + luma;
  // Runs through both chroma planes in blocks of 64 bytes that alternate between 148 and 108 and
  // swap with each picture.
  for (size_t i = 0; i < luma / 2; ++i)
    chroma[i] = static_cast<uint8_t>(128 + ((i / 64 + index) % 2 ? 20 : -20));
  media::VideoCaptureData data;
  data.data = picture;
  data.timestamp = options_.first_capture_us + index * picture_interval_us();
  return data;
}

media::AudioCaptureData SyntheticCapture::AudioPacket(int64_t index) const {
  const int frames = static_cast<int>(options_.sample_rate * kAudioPacketUs / 1000000);
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * options_.channels);
  for (int frame = 0; frame < frames; ++frame) {
    // Time counts from packet 0, not from the start of this packet, so the sine runs on without a
    // jump between packets.
    const double t = static_cast<double>(index * frames + frame) / options_.sample_rate;
    const auto value =
        static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * options_.tone_hz * t)));
    for (int channel = 0; channel < options_.channels; ++channel)
      pcm[static_cast<size_t>(frame) * options_.channels + channel] = value;
  }
  media::AudioCaptureData data;
  data.data = media::Buffer::CopyFrom(reinterpret_cast<const uint8_t*>(pcm.data()),
                                      static_cast<uint32_t>(pcm.size() * sizeof(int16_t)));
  data.timestamp = options_.first_capture_us + index * kAudioPacketUs;
  data.level = 0.5;
  return data;
}

}  // namespace sorvetil::publish_pipeline
