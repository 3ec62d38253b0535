// An input pin of ours (the decoder's and the effect filter's): takes connections whose type
// AcceptsType allows, offers an allocator of its own, and hands each sample to OnReceive on
// the upstream streaming thread.
#ifndef PLATFORM_DSHOW_INPUT_PIN_CORE_H_
#define PLATFORM_DSHOW_INPUT_PIN_CORE_H_

#include "platform/dshow/pin_core.h"

namespace dshow {

class InputPinCore : public PinWith<PinCore, IMemInputPin> {
 public:
  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* media_type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* media_type) override;

  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override;

  // The upstream allocator's properties, as NotifyAllocator told them.
  ALLOCATOR_PROPERTIES upstream_properties() const;

 protected:
  InputPinCore(FilterCore* filter, std::u16string name);
  ~InputPinCore() override;

  virtual HRESULT OnReceive(IMediaSample* sample) = 0;
  // After the connection stands; a failure undoes it.
  virtual HRESULT OnConnected(const AM_MEDIA_TYPE& /*type*/) { return S_OK; }

 private:
  ALLOCATOR_PROPERTIES upstream_properties_{};  // guarded by lock_
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_INPUT_PIN_CORE_H_
