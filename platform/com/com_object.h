// The reference count and the query plumbing of the platform's own COM objects.
//
//   class Enumerator : public com::ComObject<IEnumPins> {
//    private:
//     void* CastTo(REFIID iid) override {
//       return iid == IID_IEnumPins ? static_cast<IEnumPins*>(this) : nullptr;
//     }
//   };
//
// A new object holds no reference: the creator takes the first (ScopedComPtr or AddRef). The
// count is atomic, since samples, allocators and audio clients are used on streaming and
// capture threads. IUnknown is answered with the first interface of the list.
#ifndef PLATFORM_COM_COM_OBJECT_H_
#define PLATFORM_COM_COM_OBJECT_H_

#include <atomic>
#include <tuple>

#include "platform/com/unknown.h"

namespace com {

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    void* found = iid == IID_IUnknown ? static_cast<FirstInterface*>(this) : CastTo(iid);
    *object = found;
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return references_.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // The interface of this object with identifier `iid` (not referenced), or null.
  virtual void* CastTo(REFIID iid) = 0;

 private:
  std::atomic<ULONG> references_{0};
};

}  // namespace com

#endif  // PLATFORM_COM_COM_OBJECT_H_
