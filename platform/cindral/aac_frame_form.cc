#include "platform/cindral/aac_frame_form.h"

namespace cindral {

namespace {

// The syntax elements of a raw data block, by their 3-bit id.
constexpr unsigned kSingleChannelElement = 0;
constexpr unsigned kChannelPairElement = 1;
constexpr unsigned kFillElement = 6;

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}

  // False when fewer than `count` bits are left.
  bool Read(unsigned count, unsigned* value) {
    if (bits_ - position_ < count)
      return false;
    unsigned out = 0;
    for (unsigned i = 0; i < count; ++i, ++position_)
      out = (out << 1) | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    *value = out;
    return true;
  }
  bool Skip(size_t count) {
    if (bits_ - position_ < count)
      return false;
    position_ += count;
    return true;
  }

 private:
  const uint8_t* const data_;
  const size_t bits_;
  size_t position_ = 0;
};

}  // namespace

AacFrameForm SniffAacFrameForm(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0)
    return AacFrameForm::kUnknown;
  if (size >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0)
    return AacFrameForm::kAdts;
  BitReader reader(data, size);
  unsigned id = 0;
  while (reader.Read(3, &id)) {
    if (id == kSingleChannelElement)
      return AacFrameForm::kSingleChannel;
    if (id == kChannelPairElement)
      return AacFrameForm::kChannelPair;
    if (id != kFillElement)
      return AacFrameForm::kOther;
    // A fill element: a 4-bit count, extended by 8 bits at 15, then that many bytes.
    unsigned count = 0;
    if (!reader.Read(4, &count))
      break;
    if (count == 15) {
      unsigned extra = 0;
      if (!reader.Read(8, &extra))
        break;
      count += extra - 1;
    }
    if (!reader.Skip(static_cast<size_t>(count) * 8))
      break;
  }
  return AacFrameForm::kUnknown;
}

}  // namespace cindral
