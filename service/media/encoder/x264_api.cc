/*
 * Fills the call table with the linked x264 library's own functions, once per process.
 */
#include "service/media/encoder/x264_api.h"

namespace media {

// static
const X264Api& X264Api::Library() {
  // The entries are positional and must keep the order of the struct's members.
  static const X264Api library = {&x264_encoder_open, &x264_encoder_headers,
                                  &x264_encoder_encode, &x264_encoder_close};
  return library;
}

}  // namespace media
