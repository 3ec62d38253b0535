/*
 * Compares encoder headers by size and content, not by buffer identity.
 */
#include "service/media/record/encoder_headers.h"

#include <cstring>

namespace media {

bool SameBytes(const scoped_refptr<Buffer>& a, const scoped_refptr<Buffer>& b) {
  const uint32_t size = a ? a->size() : 0;
  // Equal nonzero sizes mean both buffers exist and memcmp stays within them.
  return size == (b ? b->size() : 0) && (size == 0 || std::memcmp(a->data(), b->data(), size) == 0);
}

bool SameParameterSets(const VideoHeader& a, const VideoHeader& b) {
  return SameBytes(a.sps, b.sps) && SameBytes(a.pps, b.pps);
}

}  // namespace media
