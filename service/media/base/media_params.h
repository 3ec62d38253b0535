// Every setting of a broadcast that the frame hands to the media pipeline: capture,
// processing, encoding and the private publisher's connection. The media profile fills it
// from its parameter sets; the start of capture spreads it over the pipeline. Passed by const
// reference and copied by value wherever it is kept; texts are UTF-8.
#ifndef SERVICE_MEDIA_BASE_MEDIA_PARAMS_H_
#define SERVICE_MEDIA_BASE_MEDIA_PARAMS_H_

#include <cstdint>
#include <string>

#include "service/media/base/audio_process_params.h"
#include "service/media/base/video_encode_params.h"

namespace media {

struct MediaParams {
  // The private publisher never lets its send queue drop below this.
  static constexpr int32_t kMinSendBufferLength = 100;

  MediaParams();
  MediaParams(const MediaParams& other);
  MediaParams& operator=(const MediaParams& other);
  ~MediaParams();
  bool operator==(const MediaParams& other) const = default;

  // Capture.
  std::string video_device;  // The camera the page chose.
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame_rate = 0;
  int32_t limit_width = 0;  // "limit_video_width", carried with the capture format.

  VideoEncodeParams video_encode;

  // Video processing.
  bool deinterlace = false;
  uint16_t deinterlace_mode = 0;  // Stays 0.
  uint16_t deinterlace_parity = 0;
  bool hd_device = false;  // Treat every camera as an HD device.

  std::string audio_device;  // The microphone the page chose.
  int32_t sample_rate = 0;   // Hz.
  uint16_t channels = 0;
  uint16_t bits_per_sample = 0;
  AudioProcessParams audio_process;

  // The private publisher.
  bool auto_reduce = true;               // Its quality controller.
  int32_t max_sendbuffer_length = 10000;  // Its send-queue limit.
  int32_t send_buffer_kib = 8;            // Socket buffers, in units of 1024 bytes.
  int32_t receive_buffer_kib = 8;
  std::string expected_ip;   // Preferred upload server, sent when not empty.
  std::string expected_idc;  // Preferred data centre, likewise.

  bool face_smoothing = false;  // "openface".
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_MEDIA_PARAMS_H_
