// The interfaces of filters and of the filter graph: IPersist, IMediaFilter, IBaseFilter,
// IFilterGraph, IGraphBuilder, IMediaControl and IMediaEventEx, with the platform's
// identifiers.
#ifndef PLATFORM_DSHOW_FILTER_INTERFACES_H_
#define PLATFORM_DSHOW_FILTER_INTERFACES_H_

#include "platform/dshow/pin_interfaces.h"

class IFilterGraph;
class IReferenceClock;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
// The graph's state as IMediaControl reports it: a FILTER_STATE value.
using OAFilterState = LONG;

inline constexpr int MAX_FILTER_NAME = 128;

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // Referenced for the caller when not null.
};

// {0000010C-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {56A86899-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE,
                                         {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86895-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE,
                                        {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689F-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE,
                                         {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868A9-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE,
                                          {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B1-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE,
                                          {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868C0-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE,
                                          {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

class IMediaFilter : public IPersist {
 public:
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

 protected:
  ~IMediaFilter() = default;
};

class IBaseFilter : public IMediaFilter {
 public:
  virtual HRESULT EnumPins(IEnumPins** enumerator) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* vendor_info) = 0;

 protected:
  ~IBaseFilter() = default;
};

class IFilterGraph : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  // Connects the two pins with exactly the given type, or, without one, with a type the pins
  // agree on; no filter is put between them.
  virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* media_type) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;

 protected:
  ~IFilterGraph() = default;
};

class IGraphBuilder : public IFilterGraph {
 public:
  // Connects the two pins directly when they agree on a type, otherwise through a decoder
  // that the graph adds.
  virtual HRESULT Connect(IPin* output, IPin* input) = 0;

 protected:
  ~IGraphBuilder() = default;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeout_ms, OAFilterState* state) = 0;

 protected:
  ~IMediaControl() = default;
};

// The graph's event queue. Our graphs raise no events and nobody waits on them; the interface
// is there because capture code insists that a graph has one.
class IMediaEventEx : public IUnknown {
 protected:
  ~IMediaEventEx() = default;
};

template <>
inline const IID& com::IidOf<IPersist>() { return IID_IPersist; }
template <>
inline const IID& com::IidOf<IMediaFilter>() { return IID_IMediaFilter; }
template <>
inline const IID& com::IidOf<IBaseFilter>() { return IID_IBaseFilter; }
template <>
inline const IID& com::IidOf<IFilterGraph>() { return IID_IFilterGraph; }
template <>
inline const IID& com::IidOf<IGraphBuilder>() { return IID_IGraphBuilder; }
template <>
inline const IID& com::IidOf<IMediaControl>() { return IID_IMediaControl; }
template <>
inline const IID& com::IidOf<IMediaEventEx>() { return IID_IMediaEventEx; }

#endif  // PLATFORM_DSHOW_FILTER_INTERFACES_H_
