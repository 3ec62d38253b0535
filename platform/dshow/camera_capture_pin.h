// The output pin of a synthetic camera: answers its category (IKsPropertySet, as scripted),
// lists and sets the scripted formats (IAMStreamConfig), connects in the format set (or any
// of its capabilities) and, while the camera runs, delivers one picture per frame interval.
// The camera keeps its frame clock: when its thread wakes late it delivers the pictures it
// owes at once, as many as its allocator's buffers hold; those of a longer stall are lost.
// Pictures carry their number in the order they are delivered; their times are the clock's,
// and the picture after a loss is marked as a discontinuity.
#ifndef PLATFORM_DSHOW_CAMERA_CAPTURE_PIN_H_
#define PLATFORM_DSHOW_CAMERA_CAPTURE_PIN_H_

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dshow/capture_interfaces.h"
#include "platform/dshow/frame_time_log.h"
#include "platform/dshow/output_pin_core.h"
#include "platform/dshow/picture_writer.h"
#include "platform/dshow/streaming_thread.h"

namespace dshow {

class SyntheticCamera;

class CameraCapturePin : public PinWith<OutputPinCore, IKsPropertySet, IAMStreamConfig> {
 public:
  CameraCapturePin(SyntheticCamera* camera, const CameraScript& script,
                   PinCategoryAnswer category, std::u16string name);
  ~CameraCapturePin() override;

  bool AcceptsType(const AM_MEDIA_TYPE& type) override;
  bool ProposeType(int index, OwnedMediaType* type) override;

  HRESULT Get(REFGUID property_set, DWORD property_id, LPVOID instance_data, DWORD instance_size,
              LPVOID property_data, DWORD data_size, DWORD* returned) override;
  HRESULT QuerySupported(REFGUID property_set, DWORD property_id, DWORD* type_support) override;

  HRESULT SetFormat(AM_MEDIA_TYPE* media_type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** media_type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** media_type, BYTE* caps) override;

  // Driven by the camera's state: streaming between Run and Pause/Stop.
  // `clock` null: the monotonic clock.
  void StartStreaming(bool manual, StreamingClock* clock);
  void StopStreaming();
  // One picture now (manual streaming), after `lost` frame intervals whose pictures the
  // camera could not hold; false when none could be made.
  bool ProduceOne(int64_t lost = 0);
  int64_t delivered() const { return delivered_.load(); }

 protected:
  void* CastTo(REFIID iid) override;
  void DecideBufferSize(const AM_MEDIA_TYPE& type, ALLOCATOR_PROPERTIES* properties) override;
  void OnConnected(const AM_MEDIA_TYPE& type) override;
  void OnDisconnect() override;

 private:
  // The capability the type asks for, or null.
  const VideoCapabilityScript* FindCapability(const AM_MEDIA_TYPE& type) const;

  SyntheticCamera* const camera_;
  const CameraScript& script_;
  const PinCategoryAnswer category_;
  OwnedMediaType set_format_;  // main thread, while stopped

  // What the connection makes; set at connection, used by the streaming side.
  std::unique_ptr<TestPattern> pattern_;
  std::unique_ptr<PictureWriter> writer_;
  std::unique_ptr<FrameTimeLog> frame_times_;  // when the script names a file
  std::vector<uint8_t> scene_;
  REFERENCE_TIME interval_ = 0;
  StreamingThread thread_{"dshow camera"};
  int64_t frames_made_ = 0;   // the streaming side's: pictures made, their numbers
  int64_t intervals_ = 0;     // the streaming side's: frame intervals gone by, their times
  std::atomic<int64_t> delivered_{0};
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_CAMERA_CAPTURE_PIN_H_
