// What capture devices offer beyond the filter and pin interfaces: the pin's category
// (IKsPropertySet), its formats (IAMStreamConfig with the capability records), the buffer
// suggestion (IAMBufferNegotiation) and the input mix level (IAMAudioInputMixer).
#ifndef PLATFORM_DSHOW_CAPTURE_INTERFACES_H_
#define PLATFORM_DSHOW_CAPTURE_INTERFACES_H_

#include "platform/dshow/pin_interfaces.h"
#include "platform/dshow/video_format.h"

// Callers pass this record as plain bytes through GetStreamCaps, so the order and width of its
// fields are a binary contract.
struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;  // The format type.
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  REFERENCE_TIME MinFrameInterval;  // The highest frame rate.
  REFERENCE_TIME MaxFrameInterval;  // The lowest frame rate.
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};
// The fields up to ShrinkTapsY take 100 bytes; 4 bytes of padding align the 64-bit intervals at
// 104, and the two LONGs end at 128. This holds only while LONG and ULONG are 4 bytes wide.
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128, "VIDEO_STREAM_CONFIG_CAPS is 128 bytes");

struct AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG MinimumChannels;
  ULONG MaximumChannels;
  ULONG ChannelsGranularity;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG BitsPerSampleGranularity;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
  ULONG SampleFrequencyGranularity;
};
// A 16-byte GUID and nine 4-byte ULONGs make 52 without padding; with 8-byte ULONGs it would be
// 88.
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52, "AUDIO_STREAM_CONFIG_CAPS is 52 bytes");

// {31EFAC30-515C-11D0-A9AA-00AA0061BE93}
inline constexpr IID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0,
                                           {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
// {C6E13340-30AC-11D0-A18C-00A0C9118956}
inline constexpr IID IID_IAMStreamConfig = {0xC6E13340, 0x30AC, 0x11D0,
                                            {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// {56ED71A0-AF5F-11D0-B3F0-00AA003761C5}
inline constexpr IID IID_IAMBufferNegotiation = {
    0x56ED71A0, 0xAF5F, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
// {54C39221-8380-11D0-B3F0-00AA003761C5}
inline constexpr IID IID_IAMAudioInputMixer = {
    0x54C39221, 0x8380, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

// In this and the following interfaces the order of the virtual methods sets their vtable slots,
// so a method cannot be moved or inserted without breaking callers built against the old order.
class IKsPropertySet : public IUnknown {
 public:
  // The camera pin ignores the instance arguments and answers from its scripted category.
  virtual HRESULT Get(REFGUID property_set,
                      DWORD property_id,
                      LPVOID instance_data,
                      DWORD instance_size,
                      LPVOID property_data,
                      DWORD data_size,
                      DWORD* returned) = 0;
  virtual HRESULT QuerySupported(REFGUID property_set, DWORD property_id, DWORD* type_support) = 0;

 protected:
  // Protected, so nobody can delete through an interface pointer and lifetime stays with Release;
  // not virtual, so it takes no vtable slot.
  ~IKsPropertySet() = default;
};

class IAMStreamConfig : public IUnknown {
 public:
  // The camera pin accepts a type only while its filter is stopped and the pin is unconnected, and
  // only if it matches a capability.
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* media_type) = 0;
  // The type comes from CoTaskMemAlloc, as its format block does.
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** media_type) = 0;
  // `size` tells how many bytes GetStreamCaps writes to `caps`, so callers should allocate by it.
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  // `caps` receives a VIDEO_STREAM_CONFIG_CAPS or AUDIO_STREAM_CONFIG_CAPS (the size that
  // GetNumberOfCapabilities told); S_FALSE for an index past the last.
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** media_type, BYTE* caps) = 0;

 protected:
  ~IAMStreamConfig() = default;
};

class IAMBufferNegotiation : public IUnknown {
 public:
  virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) = 0;

 protected:
  ~IAMBufferNegotiation() = default;
};

class IAMAudioInputMixer : public IUnknown {
 public:
  // 0.0 to 1.0.
  virtual HRESULT put_MixLevel(double level) = 0;
  virtual HRESULT get_MixLevel(double* level) = 0;

 protected:
  ~IAMAudioInputMixer() = default;
};

// These specialisations let templates find the IID from the interface type alone. They must be
// declared before the first use with that type, and need `inline` because a full specialisation in
// a header would otherwise be defined more than once.
template <>
inline const IID& com::IidOf<IKsPropertySet>() { return IID_IKsPropertySet; }
template <>
inline const IID& com::IidOf<IAMStreamConfig>() { return IID_IAMStreamConfig; }
template <>
inline const IID& com::IidOf<IAMBufferNegotiation>() { return IID_IAMBufferNegotiation; }
template <>
inline const IID& com::IidOf<IAMAudioInputMixer>() { return IID_IAMAudioInputMixer; }

#endif  // PLATFORM_DSHOW_CAPTURE_INTERFACES_H_
