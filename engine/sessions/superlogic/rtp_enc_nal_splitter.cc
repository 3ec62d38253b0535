#include "engine/sessions/superlogic/rtp_enc_nal_splitter.h"

#include <cstring>

#include "engine/sessions/superlogic/rtp_enc_annexb_reader.h"

namespace ostrel {
namespace {

constexpr char kNalSplitterLocation[] = "SplitNal";
constexpr int kNalTypeIdr = 5;
constexpr int kNalTypeSei = 6;
constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;
// A rest of the frame this short cannot hold a start code and a unit worth sending.
constexpr int kShortestRest = 5;

void Allocate(NalSlot* slot) {
  if (!slot->data)
    slot->data = std::make_unique<uint8_t[]>(kMaxH264FrameSize);
}

}  // namespace

void H264NalSplitter::Start() {
  sps_.present = false;
  pps_.present = false;
  sei_.present = false;
  for (int i = 0; i < kSlotsAllocatedAtStart; ++i)
    Allocate(&slots_[i]);
}

void H264NalSplitter::Release() {
  for (NalSlot& slot : slots_)
    slot.data.reset();
}

int H264NalSplitter::allocated_slot_count() const {
  int count = 0;
  for (const NalSlot& slot : slots_)
    count += slot.data ? 1 : 0;
  return count;
}

ParameterSetRecord* H264NalSplitter::CacheFor(int nal_unit_type) {
  switch (nal_unit_type) {
    case kNalTypeSei:
      return &sei_;
    case kNalTypeSps:
      return &sps_;
    case kNalTypePps:
      return &pps_;
    default:
      return nullptr;
  }
}

void H264NalSplitter::CopyCachedToSlot(const ParameterSetRecord& record, int index) {
  NalSlot& slot = slots_[index];
  Allocate(&slot);
  slot.header = record.header;
  slot.spare = record.spare;
  // A record that was never filled copies as an empty unit, which the packet writer refuses.
  std::memcpy(slot.data.get(), record.data, static_cast<size_t>(record.header.length));
}

bool H264NalSplitter::StartsWithIdr(int end) const {
  return end > kFirstFrameSlot && slots_[kFirstFrameSlot].header.nal_unit_type == kNalTypeIdr;
}

int H264NalSplitter::Split(const uint8_t* data, int size, RtpEncErrorSink* sink) {
  int offset = 0;
  int index = kFirstFrameSlot;
  bool parameter_set_seen = false;
  while (offset < size) {
    if (index >= kSlotCount) {
      sink->OnError(kH264RtpError, kNalSplitterLocation,
                    FormatRtpEncError("SplitNal failed number %d", index));
      return -1;
    }
    NalSlot& slot = slots_[index];
    Allocate(&slot);
    const int rest = size - offset;
    if (rest <= kShortestRest) {
      sink->OnError(kH264RtpError, kNalSplitterLocation,
                    FormatRtpEncError("nal size too small size %d offset %d  size - offset %d",
                                      size, offset, rest));
      return -1;
    }
    const int consumed = read_annexb_nal_unit(data + offset, rest, &slot, sink);
    // A failed read leaves the slot's fields from an earlier frame, so nothing below may look
    // at them.
    if (consumed < 1) {
      sink->OnError(kH264RtpError, kNalSplitterLocation,
                    FormatRtpEncError("GetAnnexbNALU failed len %d", consumed));
      return -1;
    }
    if (ParameterSetRecord* cache = CacheFor(slot.header.nal_unit_type)) {
      if (slot.header.length >= kParameterSetAreaSize) {
        sink->OnError(kH264RtpError, kNalSplitterLocation,
                      FormatRtpEncError("SplitNal failed nal_unit_type %d size %d",
                                        slot.header.nal_unit_type, slot.header.length));
        return -1;
      }
      cache->header = slot.header;
      cache->spare = slot.spare;
      std::memcpy(cache->data, slot.data.get(), static_cast<size_t>(slot.header.length));
      cache->present = true;
      parameter_set_seen = true;
      // The slot is reused: parameter sets travel only from the caches, in front of IDR frames.
    } else {
      ++index;
    }
    offset += consumed;
  }
  // Slot 2 counts only when this frame stored a unit there: after a frame of parameter sets
  // only it still holds an earlier frame's unit.
  if (StartsWithIdr(index)) {
    if (!sps_.present && !pps_.present) {
      sink->OnError(kH264RtpError, kNalSplitterLocation, "IDR frame but SPS PPS not present");
      return -1;
    }
    CopyCachedToSlot(sps_, kSpsSlot);
    CopyCachedToSlot(pps_, kPpsSlot);
  }
  if (index == kFirstFrameSlot && !parameter_set_seen)
    return -1;
  return index;
}

}  // namespace ostrel
