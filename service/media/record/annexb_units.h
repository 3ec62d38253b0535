// The NAL units of an H.264 buffer in Annex B form, as the engine library's encoder hands a
// whole picture over: start codes (00 00 01 or 00 00 00 01) taken off, and the zero bytes
// that pad a unit's end dropped. The buffer comes from outside the service, so nothing in it is
// trusted: any byte sequence gives units that lie inside it.
#ifndef SERVICE_MEDIA_RECORD_ANNEXB_UNITS_H_
#define SERVICE_MEDIA_RECORD_ANNEXB_UNITS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

enum H264NalUnitType : uint8_t {
  H264_NAL_SLICE = 1,
  H264_NAL_IDR_SLICE = 5,
  H264_NAL_SEI = 6,
  H264_NAL_SPS = 7,
  H264_NAL_PPS = 8,
  H264_NAL_AUD = 9,
  H264_NAL_FILLER = 12,
};

// One unit within a buffer; `data` points into it.
struct NalUnitView {
  const uint8_t* data;
  size_t size;  // At least 1.

  uint8_t type() const { return data[0] & 0x1F; }
};

// The units in order. Bytes ahead of the first start code count as a unit of their own (a
// buffer without start codes is one unit); empty units are left out.
std::vector<NalUnitView> SplitAnnexB(const uint8_t* data, size_t size);

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_ANNEXB_UNITS_H_
