// DirectShow's media-type record. Layout and names are the platform's, since capture code
// fills and reads the fields by name.
#ifndef PLATFORM_DSHOW_MEDIA_TYPE_H_
#define PLATFORM_DSHOW_MEDIA_TYPE_H_

#include <cstdint>

#include "platform/com/unknown.h"

// Time in 100-nanosecond units.
using REFERENCE_TIME = std::int64_t;

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;   // Unused by our types; released with the type.
  ULONG cbFormat;   // Bytes at pbFormat.
  BYTE* pbFormat;   // From CoTaskMemAlloc.
};

#endif  // PLATFORM_DSHOW_MEDIA_TYPE_H_
