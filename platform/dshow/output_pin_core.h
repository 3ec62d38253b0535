// An output pin of ours: negotiates a connection the way the platform's output pins do (an
// exact type when one is prescribed, otherwise the receiving pin's proposals first, then our
// own), gives the receiver an allocator of ours, and delivers samples on the streaming thread.
#ifndef PLATFORM_DSHOW_OUTPUT_PIN_CORE_H_
#define PLATFORM_DSHOW_OUTPUT_PIN_CORE_H_

#include "platform/dshow/memory_allocator.h"
#include "platform/dshow/pin_core.h"

namespace dshow {

class MediaSample;

class OutputPinCore : public PinCore {
 public:
  // Bounds the proposals read from a peer, so an enumerator that never ends cannot hold the
  // connection up.
  static constexpr int kMaxPeerProposals = 256;

  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* media_type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* media_type) override;

  // The filter commits the allocator when it leaves Stopped and decommits it when it stops,
  // which also wakes a streaming thread waiting for a sample.
  HRESULT CommitAllocator();
  void DecommitAllocator();

  // On the streaming thread: a free sample of our allocator (waits while all are out), and
  // the delivery of a filled one to the connected pin.
  HRESULT GetDeliveryBuffer(MediaSample** sample);
  HRESULT Deliver(IMediaSample* sample);
  // The samples of our allocator while connected; 0 otherwise.
  LONG BufferCount() const;

 protected:
  OutputPinCore(FilterCore* filter, std::u16string name);
  ~OutputPinCore() override;

  // The samples the connection type needs; `properties` holds the receiver's requirements
  // (zero when it has none).
  virtual void DecideBufferSize(const AM_MEDIA_TYPE& type, ALLOCATOR_PROPERTIES* properties) = 0;
  virtual void OnConnected(const AM_MEDIA_TYPE& /*type*/) {}
  void OnDisconnect() override;

 private:
  HRESULT AttemptConnection(IPin* receive_pin, const AM_MEDIA_TYPE& type);
  HRESULT CompleteConnection(IPin* receive_pin, const AM_MEDIA_TYPE& type);
  // S_OK once a type of the list connected.
  HRESULT TryTypes(IPin* receive_pin, IEnumMediaTypes* types, const AM_MEDIA_TYPE* partial);

  // Set while connected; read by the streaming thread, which runs only while the filter is
  // not stopped, and changed only while it is stopped.
  com::ScopedComPtr<IMemInputPin> input_;
  com::ScopedComPtr<MemAllocator> allocator_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_OUTPUT_PIN_CORE_H_
