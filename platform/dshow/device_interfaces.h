// Device enumeration: the system device enumerator (ICreateDevEnum), its moniker lists
// (IEnumMoniker) and the device monikers (IMoniker) that bind to a property bag or a filter.
#ifndef PLATFORM_DSHOW_DEVICE_INTERFACES_H_
#define PLATFORM_DSHOW_DEVICE_INTERFACES_H_

#include "platform/com/property_bag.h"
#include "platform/com/unknown.h"

class IBindCtx;

// {29840822-5B84-11D0-BD3B-00A0C911CE86}
inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0,
                                           {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {00000102-0000-0000-C000-000000000046}
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000,
                                         {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000F-0000-0000-C000-000000000046}
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IMoniker : public IUnknown {
 public:
  // IID_IBaseFilter: a new filter for the device.
  virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;
  // IID_IPropertyBag: the device's names.
  virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** object) = 0;

 protected:
  ~IMoniker() = default;
};

class IEnumMoniker : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** enumerator) = 0;

 protected:
  ~IEnumMoniker() = default;
};

class ICreateDevEnum : public IUnknown {
 public:
  // S_OK with an enumerator; S_FALSE with none when the category has no device.
  virtual HRESULT CreateClassEnumerator(REFCLSID category,
                                        IEnumMoniker** enumerator,
                                        DWORD flags) = 0;

 protected:
  ~ICreateDevEnum() = default;
};

template <>
inline const IID& com::IidOf<ICreateDevEnum>() { return IID_ICreateDevEnum; }
template <>
inline const IID& com::IidOf<IEnumMoniker>() { return IID_IEnumMoniker; }
template <>
inline const IID& com::IidOf<IMoniker>() { return IID_IMoniker; }

#endif  // PLATFORM_DSHOW_DEVICE_INTERFACES_H_
