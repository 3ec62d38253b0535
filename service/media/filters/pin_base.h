// The common part of the sink filters' input pins: takes connections whose type
// AcceptsMediaType allows, proposes the types ProposeMediaType lists, and receives samples
// through IMemInputPin on the upstream streaming thread. The upstream pin supplies the
// allocator. The pin keeps a plain pointer to its filter, which the filter clears when it
// goes; it holds a reference to the pin it is connected to.
#ifndef SERVICE_MEDIA_FILTERS_PIN_BASE_H_
#define SERVICE_MEDIA_FILTERS_PIN_BASE_H_

#include "base/memory/ref_counted.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/media_type_util.h"

namespace media {

class PinBase : public IPin, public IMemInputPin, public base::RefCounted<PinBase> {
 public:
  explicit PinBase(IBaseFilter* owner);

  // Called by the filter before it goes.
  void SetOwner(IBaseFilter* owner) { owner_ = owner; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* media_type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* media_type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* media_type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* media_type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  virtual ~PinBase();
  virtual bool AcceptsMediaType(const AM_MEDIA_TYPE* media_type) = 0;
  // Fills `media_type` (its format block from CoTaskMemAlloc) with proposal `index`; false
  // when there is none (nothing is then allocated).
  virtual bool ProposeMediaType(int index, AM_MEDIA_TYPE* media_type) = 0;

  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override;

 private:
  dshow::OwnedMediaType current_media_type_;
  com::ScopedComPtr<IPin> connected_pin_;
  IBaseFilter* owner_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_PIN_BASE_H_
