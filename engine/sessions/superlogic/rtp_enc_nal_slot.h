// One NAL unit as the splitter keeps it: its header byte split into fields, and its bytes
// (start code removed). Slots own large reusable buffers; parameter-set records keep a short
// fixed area, because SPS, PPS and SEI are small and are copied in front of every IDR frame.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_NAL_SLOT_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_NAL_SLOT_H_

#include <cstdint>
#include <memory>

namespace ostrel {

// Largest access unit the packetizer takes, and so the size of every slot buffer.
inline constexpr int kMaxH264FrameSize = 500000;
// Parameter sets (and SEI) must be shorter than this to be cached.
inline constexpr int kParameterSetAreaSize = 1000;

// The fields every unit record carries, in the order the header byte gives them.
struct NalHeaderFields {
  int start_code_length = 0;  // 3 or 4
  int length = 0;             // unit length, header byte included, start code excluded
  int forbidden_bit = 0;      // first byte & 0x80, not shifted
  int nal_ref_idc = 0;        // first byte & 0x60, not shifted
  int nal_unit_type = 0;      // first byte & 0x1F
};

struct NalSlot {
  NalHeaderFields header;
  // kMaxH264FrameSize bytes once allocated; none until the slot is first used.
  std::unique_ptr<uint8_t[]> data;
  // Travels with a cached parameter set; nothing reads it.
  int spare = 0;
};

struct ParameterSetRecord {
  NalHeaderFields header;
  uint8_t data[kParameterSetAreaSize] = {};
  int spare = 0;
  bool present = false;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_NAL_SLOT_H_
