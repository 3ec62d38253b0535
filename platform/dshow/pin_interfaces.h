// The interfaces through which DirectShow pins connect and pass samples: IPin, the two
// enumerators, IMemInputPin, IMediaSample and IMemAllocator, with the platform's identifiers.
#ifndef PLATFORM_DSHOW_PIN_INTERFACES_H_
#define PLATFORM_DSHOW_PIN_INTERFACES_H_

#include "platform/com/unknown.h"
#include "platform/dshow/media_type.h"

class IBaseFilter;

// The values are part of the platform's binary interface and must not change.
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Includes the terminating zero.
inline constexpr int MAX_PIN_NAME = 128;

struct PIN_INFO {
  IBaseFilter* pFilter;  // Referenced for the caller.
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

// What an allocator is asked for or provides: the number of buffers, the usable bytes in each, the
// alignment of their start, and the bytes reserved in front of it. The prefix is not counted in
// cbBuffer.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// {56A86891-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86892-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE,
                                      {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {89C31040-846B-11CE-97D3-00AA0055595A}
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE,
                                            {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {56A8689D-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMemInputPin = {0x56A8689D, 0x0AD4, 0x11CE,
                                         {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689A-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaSample = {0x56A8689A, 0x0AD4, 0x11CE,
                                         {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689C-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMemAllocator = {0x56A8689C, 0x0AD4, 0x11CE,
                                          {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IEnumMediaTypes;

// The order of declaration fixes the vtable slots that follow the three of IUnknown. Foreign
// filters call through these slots, so methods must not be reordered, inserted or overloaded here;
// the same holds for the other interfaces below.
class IPin : public IUnknown {
 public:
  // Called on the output pin; a null `media_type` leaves the choice of type to the two pins.
  virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* media_type) = 0;
  // The output pin calls this on the input pin, passing itself as `connector` and the type it
  // settled on.
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* media_type) = 0;
  virtual HRESULT Disconnect() = 0;
  // The pin handed out carries a reference that the caller releases.
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // Fills the caller's record; its format block is a separate allocation that the caller frees.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* media_type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* media_type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** enumerator) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

 protected:
  // Objects end through Release, so deleting through the interface does not compile. A virtual
  // destructor would add entries to the vtable and break the binary layout.
  ~IPin() = default;
};

class IEnumPins : public IUnknown {
 public:
  // Gives S_OK only when all `count` pins were handed out and S_FALSE when fewer were left. Each
  // pin carries a reference for the caller.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** enumerator) = 0;

 protected:
  ~IEnumPins() = default;
};

class IEnumMediaTypes : public IUnknown {
 public:
  // Each type handed out, record and format block, comes from CoTaskMemAlloc.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** enumerator) = 0;

 protected:
  ~IEnumMediaTypes() = default;
};

class IMediaSample : public IUnknown {
 public:
  // The memory belongs to the sample, so the pointer must not be used after the sample is
  // released.
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  // The capacity of the buffer, whereas GetActualDataLength tells how much of it holds data.
  virtual LONG GetSize() = 0;
  // Times count units of 100 ns of stream time: a frame at 25 per second lasts 400000.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // S_OK means yes and S_FALSE no, so SUCCEEDED cannot tell them apart; IsDiscontinuity answers
  // the same way.
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL sync_point) = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;

 protected:
  ~IMediaSample() = default;
};

class IMemAllocator : public IUnknown {
 public:
  // `actual` receives what was really arranged, which may differ from the request, so the caller
  // has to check it.
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT Commit() = 0;
  // Also wakes the threads waiting in GetBuffer, which then fail; without this a streaming thread
  // could not be stopped while all samples are out.
  virtual HRESULT Decommit() = 0;
  // Waits for a free sample while the allocator is committed.
  virtual HRESULT GetBuffer(IMediaSample** sample,
                            REFERENCE_TIME* start,
                            REFERENCE_TIME* end,
                            DWORD flags) = 0;
  // Meant for the sample itself, when its last reference goes; holders of a sample call Release
  // instead.
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

 protected:
  ~IMemAllocator() = default;
};

class IMemInputPin : public IUnknown {
 public:
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  // Tells the input pin which allocator the output pin chose; with `read_only` set the receiver
  // must not alter the samples.
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL read_only) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
  // A receiver that needs the sample after returning must take a reference of its own.
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  // `processed` tells how many samples were taken, which matters when the call stops partway.
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  // S_OK means that Receive may block, S_FALSE that it does not.
  virtual HRESULT ReceiveCanBlock() = 0;

 protected:
  ~IMemInputPin() = default;
};

// These tie each interface type to its identifier, so that templates such as PinWith can compare
// identifiers by type. A full specialization is an ordinary function, hence `inline` to allow its
// definition in a header.
template <>
inline const IID& com::IidOf<IPin>() { return IID_IPin; }
template <>
inline const IID& com::IidOf<IEnumPins>() { return IID_IEnumPins; }
template <>
inline const IID& com::IidOf<IEnumMediaTypes>() { return IID_IEnumMediaTypes; }
template <>
inline const IID& com::IidOf<IMediaSample>() { return IID_IMediaSample; }
template <>
inline const IID& com::IidOf<IMemAllocator>() { return IID_IMemAllocator; }
template <>
inline const IID& com::IidOf<IMemInputPin>() { return IID_IMemInputPin; }

#endif  // PLATFORM_DSHOW_PIN_INTERFACES_H_
