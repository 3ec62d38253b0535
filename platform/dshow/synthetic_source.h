// What tests (and the device layer) may ask of a synthetic capture device beyond DirectShow:
// to produce samples on the caller's thread instead of its own streaming thread, to keep its
// schedule on a clock of the test's, to be unplugged, and what it has delivered. A private
// interface of this platform.
#ifndef PLATFORM_DSHOW_SYNTHETIC_SOURCE_H_
#define PLATFORM_DSHOW_SYNTHETIC_SOURCE_H_

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/dshow/pin_interfaces.h"

namespace dshow {
class StreamingClock;
}  // namespace dshow

// {2D7C3E7A-5B9F-4E1D-9C1A-7F0B6E2A9D11}
inline constexpr IID IID_ISyntheticSource = {0x2D7C3E7A, 0x5B9F, 0x4E1D,
                                             {0x9C, 0x1A, 0x7F, 0x0B, 0x6E, 0x2A, 0x9D, 0x11}};

class ISyntheticSource : public IUnknown {
 public:
  // With manual streaming the device makes samples only in Pump; set before the graph runs.
  virtual void SetManualStreaming(bool manual) = 0;
  // Makes and delivers up to `count` samples on the calling thread while the device runs;
  // answers how many it delivered.
  virtual int Pump(int count) = 0;
  // The streaming thread keeps its schedule on `clock` (null: the monotonic clock), which
  // outlives the streaming; set before the graph runs.
  virtual void SetStreamingClock(dshow::StreamingClock* clock) = 0;
  // The device goes away: no more samples, and enumerations no longer list it.
  virtual void Unplug() = 0;
  // Samples handed to the connected pin so far (empty and pointerless ones included).
  virtual int64_t SamplesDelivered() = 0;
  // What the last IAMBufferNegotiation suggestion asked for; false when there was none.
  virtual bool SuggestedAllocatorProperties(ALLOCATOR_PROPERTIES* properties) = 0;

 protected:
  ~ISyntheticSource() = default;
};

template <>
inline const IID& com::IidOf<ISyntheticSource>() { return IID_ISyntheticSource; }

#endif  // PLATFORM_DSHOW_SYNTHETIC_SOURCE_H_
