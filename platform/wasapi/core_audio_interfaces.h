// The Core Audio interfaces our code uses, with the platform's identifiers, flags and result
// codes: the device enumerator, endpoints and their properties, and the audio, capture and
// render clients of shared-mode streams.
#ifndef PLATFORM_WASAPI_CORE_AUDIO_INTERFACES_H_
#define PLATFORM_WASAPI_CORE_AUDIO_INTERFACES_H_

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/wave_format.h"

using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;

// eAll makes sense for enumeration only: the device enumerator refuses it when asked for a default
// endpoint, which needs one direction.
enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

// Each state is its own bit, so the same values serve as a single answer from GetState and,
// combined, as the filter of EnumAudioEndpoints.
inline constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
inline constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
inline constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
inline constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;
// The four states together: 0x1 | 0x2 | 0x4 | 0x8 = 0xF. The enumerator rejects a filter with bits
// outside this mask.
inline constexpr DWORD DEVICE_STATEMASK_ALL = 0xF;
inline constexpr DWORD STGM_READ = 0x0;

// Flags for the stream_flags of Initialize, one bit each, to be combined with OR.
inline constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x00020000;
inline constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
inline constexpr DWORD AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM = 0x80000000;
inline constexpr DWORD AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY = 0x08000000;
// Flags of one buffer, not of the stream. Capture reports them from GetBuffer; a render client
// takes SILENT in ReleaseBuffer to play zeros whatever the buffer holds.
inline constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
inline constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

// The top bit marks failure, the rest of the upper half is the audio client facility, and the
// lower half numbers the error: 0x88890004 is a failure, facility 0x889, code 4.
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = MakeHresult(0x88890001u);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = MakeHresult(0x88890002u);
inline constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = MakeHresult(0x88890003u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = MakeHresult(0x88890004u);
inline constexpr HRESULT AUDCLNT_E_NOT_STOPPED = MakeHresult(0x88890005u);
inline constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = MakeHresult(0x88890006u);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = MakeHresult(0x88890007u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = MakeHresult(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_INVALID_SIZE = MakeHresult(0x88890009u);
inline constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = MakeHresult(0x8889000Eu);
inline constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = MakeHresult(0x88890011u);
inline constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = MakeHresult(0x88890014u);
// The top bit is clear here, so this passes SUCCEEDED(); a caller that tests only for failure
// would take an empty read for a packet.
inline constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = MakeHresult(0x08890001u);

// A property is named by both parts: the GUID picks a set and pid an entry in it, so a comparison
// must check the two.
struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};
using REFPROPERTYKEY = const PROPERTYKEY&;

// {A45C254E-DF1C-4EFD-8020-67D146A850E0}, 14
inline constexpr PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// {BCDE0395-E52F-467C-8E3D-C4579291692E}
inline constexpr CLSID CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
// {A95664D2-9614-4F35-A746-DE8DB63617E6}
inline constexpr IID IID_IMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
// {0BD7A1BE-7A1A-44DB-8397-CC5392387B5E}
inline constexpr IID IID_IMMDeviceCollection = {
    0x0BD7A1BE, 0x7A1A, 0x44DB, {0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E}};
// {D666063F-1587-4E43-81F1-B948E807363F}
inline constexpr IID IID_IMMDevice = {0xD666063F, 0x1587, 0x4E43,
                                      {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};
// {886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}
inline constexpr IID IID_IPropertyStore = {0x886D8EEB, 0x8CF2, 0x4446,
                                           {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
// {1CB9AD4C-DBFA-4C32-B178-C2F568A703B2}
inline constexpr IID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32,
                                         {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
// {C8ADBD64-E71E-48A0-A4DE-185C395CD317}
inline constexpr IID IID_IAudioCaptureClient = {
    0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};
// {F294ACFC-3146-4483-A7BF-ADDCA7C260E2}
inline constexpr IID IID_IAudioRenderClient = {
    0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

class IPropertyStore : public IUnknown {
 public:
  // A key the store lacks leaves the value VT_EMPTY and answers S_OK.
  virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;

 protected:
  // Protected and non-virtual in these interfaces: code holding an interface pointer cannot delete
  // the object and has to give up its reference with Release.
  ~IPropertyStore() = default;
};

class IMMDevice : public IUnknown {
 public:
  // On success the object carries a reference that the caller must release.
  virtual HRESULT Activate(REFIID iid, DWORD class_context, PROPVARIANT* parameters,
                           void** object) = 0;
  virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** properties) = 0;
  // The id from CoTaskMemAlloc.
  virtual HRESULT GetId(LPWSTR* id) = 0;
  // Answers a single DEVICE_STATE_ value rather than a mask.
  virtual HRESULT GetState(DWORD* state) = 0;

 protected:
  ~IMMDevice() = default;
};

class IMMDeviceCollection : public IUnknown {
 public:
  virtual HRESULT GetCount(UINT* count) = 0;
  // Indexes run from 0 to the count less one. The device comes with its own reference, so it may
  // outlive the collection.
  virtual HRESULT Item(UINT index, IMMDevice** device) = 0;

 protected:
  ~IMMDeviceCollection() = default;
};

class IMMDeviceEnumerator : public IUnknown {
 public:
  // Nothing matching is not an error: the result is then an empty collection, and the caller still
  // has to release it.
  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD state_mask,
                                     IMMDeviceCollection** devices) = 0;
  // E_NOTFOUND, and no device, when the flow has no default.
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
  // Takes the string that IMMDevice::GetId gives, so an id can be stored and turned back into a
  // device later.
  virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;

 protected:
  ~IMMDeviceEnumerator() = default;
};

// Initialize has to succeed before the stream can be started or asked for its services; the mix
// format and device period can be asked for earlier, to choose its arguments.
class IAudioClient : public IUnknown {
 public:
  // REFERENCE_TIME counts units of 100 ns, so 10 ms is 100000 and one second is 10000000.
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE share_mode, DWORD stream_flags,
                             REFERENCE_TIME buffer_duration, REFERENCE_TIME periodicity,
                             const WAVEFORMATEX* format, LPCGUID session) = 0;
  virtual HRESULT GetBufferSize(UINT32* frames) = 0;
  virtual HRESULT GetStreamLatency(REFERENCE_TIME* latency) = 0;
  // For a render stream this is what is queued and not yet played, so the room to write is the
  // buffer size less the padding: 960 - 480 leaves 480 frames.
  virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
  virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE share_mode, const WAVEFORMATEX* format,
                                    WAVEFORMATEX** closest) = 0;
  // The format comes from CoTaskMemAlloc.
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* default_period,
                                  REFERENCE_TIME* minimum_period) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Reset() = 0;
  // Meant for streams initialized with AUDCLNT_STREAMFLAGS_EVENTCALLBACK, which need the event
  // before Start.
  virtual HRESULT SetEventHandle(HANDLE event) = 0;
  // The iid picks the service, and it must suit the stream: capture for a loopback stream, render
  // for a render stream.
  virtual HRESULT GetService(REFIID iid, void** service) = 0;

 protected:
  ~IAudioClient() = default;
};

// GetBuffer and ReleaseBuffer come in pairs; a second GetBuffer before the release is out of
// order.
class IAudioCaptureClient : public IUnknown {
 public:
  // The data pointer is good only until the matching ReleaseBuffer.
  virtual HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                            UINT64* counter_position) = 0;
  // Pass the whole packet's frame count to consume it, or 0 to see the same packet again.
  virtual HRESULT ReleaseBuffer(UINT32 frames) = 0;
  virtual HRESULT GetNextPacketSize(UINT32* frames) = 0;

 protected:
  ~IAudioCaptureClient() = default;
};

class IAudioRenderClient : public IUnknown {
 public:
  virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
  // May be given fewer frames than GetBuffer asked for, but not more.
  virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;

 protected:
  ~IAudioRenderClient() = default;
};

// These specializations let templates find an interface's identifier from its type, so an
// interface added above needs one too. They are inline because a full specialization in a header
// would otherwise be defined in each file that includes it.
template <>
inline const IID& com::IidOf<IPropertyStore>() { return IID_IPropertyStore; }
template <>
inline const IID& com::IidOf<IMMDevice>() { return IID_IMMDevice; }
template <>
inline const IID& com::IidOf<IMMDeviceCollection>() { return IID_IMMDeviceCollection; }
template <>
inline const IID& com::IidOf<IMMDeviceEnumerator>() { return IID_IMMDeviceEnumerator; }
template <>
inline const IID& com::IidOf<IAudioClient>() { return IID_IAudioClient; }
template <>
inline const IID& com::IidOf<IAudioCaptureClient>() { return IID_IAudioCaptureClient; }
template <>
inline const IID& com::IidOf<IAudioRenderClient>() { return IID_IAudioRenderClient; }

#endif  // PLATFORM_WASAPI_CORE_AUDIO_INTERFACES_H_
