// DirectShow's media-type record and the COM task allocator it comes from, as far as the
// service's capture code uses them. Declared here because no DirectShow layer exists under
// platform/ yet; when one does, it owns these declarations and this header includes it.
// Layout and names are DirectShow's, since capture code fills and reads the fields by name.
#ifndef SERVICE_MEDIA_BASE_DSHOW_MEDIA_TYPE_H_
#define SERVICE_MEDIA_BASE_DSHOW_MEDIA_TYPE_H_

#include <cstddef>
#include <cstdint>

#include "platform/winstub/win_types.h"

using HRESULT = std::int32_t;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

// The first three slots of every COM object, in COM's order.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Objects go through Release, never through delete.
  ~IUnknown() = default;
};

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;   // Unused by the service's types; released with the type.
  ULONG cbFormat;   // Bytes at pbFormat.
  BYTE* pbFormat;   // From CoTaskMemAlloc.
};

// The COM task allocator: what DirectShow hands out with it is freed with CoTaskMemFree.
// CoTaskMemFree(nullptr) does nothing.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

#endif  // SERVICE_MEDIA_BASE_DSHOW_MEDIA_TYPE_H_
