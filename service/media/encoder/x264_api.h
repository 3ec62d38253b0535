// The x264 calls the service's encoder makes, gathered in a table so that a test can stand in
// for x264's results (failures, the PSNR of a picture) that real pictures cannot be made to
// give.
#ifndef SERVICE_MEDIA_ENCODER_X264_API_H_
#define SERVICE_MEDIA_ENCODER_X264_API_H_

#include <cstdint>

extern "C" {
#include <x264.h>
}

namespace media {

struct X264Api {
  // The x264 library itself.
  static const X264Api& Library();

  x264_t* (*encoder_open)(x264_param_t* param);
  int (*encoder_headers)(x264_t* encoder, x264_nal_t** units, int* unit_count);
  int (*encoder_encode)(x264_t* encoder, x264_nal_t** units, int* unit_count,
                        x264_picture_t* picture_in, x264_picture_t* picture_out);
  void (*encoder_close)(x264_t* encoder);
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_X264_API_H_
