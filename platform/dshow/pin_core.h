// The common part of the platform's own pins: identity, the connection (peer and type) and
// the plain answers of IPin. Output and input pins build on it (output_pin_core.h,
// input_pin_core.h); PinWith adds the further interfaces a pin answers. A pin's references
// are its filter's: the pin lives exactly as long as the filter.
#ifndef PLATFORM_DSHOW_PIN_CORE_H_
#define PLATFORM_DSHOW_PIN_CORE_H_

#include <mutex>
#include <string>

#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/filter_interfaces.h"
#include "platform/dshow/media_type_util.h"

namespace dshow {

class FilterCore;

class PinCore : public IPin {
 public:
  const std::u16string& name() const { return name_; }
  PIN_DIRECTION direction() const { return direction_; }
  FilterCore* filter() const { return filter_; }
  bool IsConnected() const;
  // A copy of the connection type; false while not connected.
  bool CopyConnectionType(OwnedMediaType* type) const;

  // Whether the pin takes this type; the connection logic of both directions asks it.
  virtual bool AcceptsType(const AM_MEDIA_TYPE& type) = 0;
  // The pin's own type number `index`, into `type`; false past the last.
  virtual bool ProposeType(int index, OwnedMediaType* type) = 0;

  // IPin, the parts both directions share.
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

 protected:
  PinCore(FilterCore* filter, std::u16string name, PIN_DIRECTION direction);
  virtual ~PinCore();
  PinCore(const PinCore&) = delete;
  PinCore& operator=(const PinCore&) = delete;

  // The interface of this pin with identifier `iid` (not referenced), or null.
  virtual void* CastTo(REFIID iid);
  ULONG FilterAddRef();
  ULONG FilterRelease();

  // Records the connection; fails only when memory for the type runs out.
  HRESULT SetConnection(IPin* peer, const AM_MEDIA_TYPE& type);
  void ClearConnection();
  // Called by Disconnect while the connection still stands, to let go of what came with it.
  virtual void OnDisconnect() {}
  // The connection may change only while the filter is stopped.
  bool FilterStopped() const;

  mutable std::mutex lock_;

 private:
  FilterCore* const filter_;
  const std::u16string name_;
  const PIN_DIRECTION direction_;
  com::ScopedComPtr<IPin> peer_;  // guarded by lock_
  OwnedMediaType type_;           // guarded by lock_
};

// A pin class that also answers `Interfaces`, with its references forwarded to the filter.
template <class Base, class... Interfaces>
class PinWith : public Base, public Interfaces... {
 public:
  using Base::Base;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = this->CastTo(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return this->FilterAddRef(); }
  ULONG Release() override { return this->FilterRelease(); }

 protected:
  void* CastTo(REFIID iid) override {
    void* found = nullptr;
    static_cast<void>(
        ((iid == com::IidOf<Interfaces>() && (found = static_cast<Interfaces*>(this)) != nullptr) ||
         ...));
    return found ? found : Base::CastTo(iid);
  }
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_PIN_CORE_H_
