// Splits one Annex B access unit into the NAL slot table. The frame's own units go to slots 2
// and up; SPS, PPS and SEI are kept aside in their caches instead, and in front of an IDR frame
// the cached SPS and PPS are copied into slots 0 and 1, so that every IDR frame can be decoded
// on its own even when the encoder sent its parameter sets only once.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_NAL_SPLITTER_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_NAL_SPLITTER_H_

#include <cstdint>

#include "engine/sessions/superlogic/rtp_enc_error_sink.h"
#include "engine/sessions/superlogic/rtp_enc_nal_slot.h"

namespace ostrel {

class H264NalSplitter {
 public:
  static constexpr int kSlotCount = 256;
  static constexpr int kSpsSlot = 0;
  static constexpr int kPpsSlot = 1;
  static constexpr int kFirstFrameSlot = 2;
  // Slot buffers made at start; the others are made when a frame first needs them.
  static constexpr int kSlotsAllocatedAtStart = 5;

  H264NalSplitter() = default;
  H264NalSplitter(const H264NalSplitter&) = delete;
  H264NalSplitter& operator=(const H264NalSplitter&) = delete;

  // Forgets the cached parameter sets and makes the first kSlotsAllocatedAtStart buffers.
  void Start();
  // Frees every slot buffer.
  void Release();

  // Splits `size` bytes. Returns the slot index after the last unit stored for this frame
  // (kFirstFrameSlot when the frame held only parameter sets), or -1 after a failure, which
  // has been told to `sink`; -1 without a message when the frame was empty.
  int Split(const uint8_t* data, int size, RtpEncErrorSink* sink);

  // Whether the units stored up to `end` (a result of Split) make an IDR frame, which is then
  // sent with the cached SPS and PPS in slots 0 and 1 in front.
  bool StartsWithIdr(int end) const;

  const NalSlot& slot(int index) const { return slots_[index]; }
  int allocated_slot_count() const;

 private:
  ParameterSetRecord* CacheFor(int nal_unit_type);
  void CopyCachedToSlot(const ParameterSetRecord& record, int index);

  NalSlot slots_[kSlotCount];
  ParameterSetRecord sps_;
  ParameterSetRecord pps_;
  ParameterSetRecord sei_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_NAL_SPLITTER_H_
