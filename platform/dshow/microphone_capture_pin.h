// The output pin of a synthetic microphone: its category, the scripted PCM formats
// (IAMStreamConfig), the buffer suggestion it records (IAMBufferNegotiation, unless scripted
// away), and a tone delivered one buffer per buffer duration while the microphone runs. The
// microphone keeps its sample clock: when its thread wakes late it delivers the buffers it
// owes at once, as a sound card's capture buffer holds them, up to a second of sound; the
// sound of a longer stall is lost, and the buffer after the gap, marked as a discontinuity,
// starts where the clock stands (and the loss is noted in the file the script names).
#ifndef PLATFORM_DSHOW_MICROPHONE_CAPTURE_PIN_H_
#define PLATFORM_DSHOW_MICROPHONE_CAPTURE_PIN_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dshow/capture_interfaces.h"
#include "platform/dshow/device_script/device_script.h"
#include "platform/dshow/frame_time_log.h"
#include "platform/dshow/output_pin_core.h"
#include "platform/dshow/streaming_thread.h"
#include "platform/dshow/tone_generator.h"

namespace dshow {

class SyntheticMicrophone;

class MicrophoneCapturePin
    : public PinWith<OutputPinCore, IKsPropertySet, IAMStreamConfig, IAMBufferNegotiation> {
 public:
  // Buffers when nobody suggested any: four of 50 ms.
  static constexpr int kDefaultBuffers = 4;
  static constexpr int kDefaultBufferMs = 50;
  // What the device holds for a thread that wakes late: a second, the size a sound card's
  // capture buffer is commonly given.
  static constexpr int kOwedMs = 1000;

  MicrophoneCapturePin(SyntheticMicrophone* microphone, const MicrophoneScript& script);
  ~MicrophoneCapturePin() override;

  bool AcceptsType(const AM_MEDIA_TYPE& type) override;
  bool ProposeType(int index, OwnedMediaType* type) override;

  HRESULT Get(REFGUID property_set, DWORD property_id, LPVOID instance_data, DWORD instance_size,
              LPVOID property_data, DWORD data_size, DWORD* returned) override;
  HRESULT QuerySupported(REFGUID property_set, DWORD property_id, DWORD* type_support) override;

  HRESULT SetFormat(AM_MEDIA_TYPE* media_type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** media_type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** media_type, BYTE* caps) override;

  HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) override;
  HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) override;

  std::optional<ALLOCATOR_PROPERTIES> suggestion() const;
  // `clock` null: the monotonic clock.
  void StartStreaming(bool manual, StreamingClock* clock);
  void StopStreaming();
  // One buffer, after `lost` buffers' worth of sound the device could not hold.
  bool ProduceOne(int64_t lost = 0);
  int64_t delivered() const { return delivered_.load(); }

 protected:
  void* CastTo(REFIID iid) override;
  void DecideBufferSize(const AM_MEDIA_TYPE& type, ALLOCATOR_PROPERTIES* properties) override;
  void OnConnected(const AM_MEDIA_TYPE& type) override;
  void OnDisconnect() override;

 private:
  // The capability the type asks for (its index), or -1.
  int FindCapability(const AM_MEDIA_TYPE& type) const;

  SyntheticMicrophone* const microphone_;
  const MicrophoneScript& script_;
  OwnedMediaType set_format_;
  std::optional<ALLOCATOR_PROPERTIES> suggestion_;  // guarded by lock_
  ALLOCATOR_PROPERTIES actual_{};                    // guarded by lock_

  std::unique_ptr<ToneGenerator> tone_;
  int block_align_ = 0;
  int bytes_per_second_ = 0;
  StreamingThread thread_{"dshow mic"};
  std::atomic<int64_t> delivered_{0};
  std::unique_ptr<FrameTimeLog> lost_sound_;  // when the script names a file
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MICROPHONE_CAPTURE_PIN_H_
