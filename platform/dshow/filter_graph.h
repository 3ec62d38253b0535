// The filter graph manager (CLSID_FilterGraph). It holds its filters, connects their pins
// (directly, or through the MJPEG decoder when the pins share no type), and fans state changes
// out to every filter, downstream filters first so that samples always have somewhere to go.
// It talks to a filter only through the IBaseFilter pointer it was given: some filters (the
// service's sinks) refuse to be queried for IBaseFilter. Used on the thread that made it.
#ifndef PLATFORM_DSHOW_FILTER_GRAPH_H_
#define PLATFORM_DSHOW_FILTER_GRAPH_H_

#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/filter_interfaces.h"

namespace dshow {

class FilterGraph : public com::ComObject<IGraphBuilder, IMediaControl, IMediaEventEx> {
 public:
  // The class factory behind CLSID_FilterGraph.
  static HRESULT CreateInstance(REFIID iid, void** object);

  FilterGraph();

  // IFilterGraph / IGraphBuilder.
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* media_type) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT Connect(IPin* output, IPin* input) override;

  // IMediaControl.
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG timeout_ms, OAFilterState* state) override;

  // The filters the graph holds now, in the order they were added (for tests).
  std::vector<IBaseFilter*> Filters() const;

 private:
  ~FilterGraph() override;
  void* CastTo(REFIID iid) override;

  bool Contains(IBaseFilter* filter) const;
  // Whether the pin's filter is one of ours.
  bool OwnsPin(IPin* pin) const;
  // Breaks every connection of the filter's pins, on both sides.
  void DisconnectAll(IBaseFilter* filter);
  HRESULT ConnectThroughDecoder(IPin* output, IPin* input);
  // The filters, downstream ones first.
  std::vector<IBaseFilter*> StateChangeOrder() const;
  HRESULT ChangeState(FILTER_STATE to);
  static HRESULT ChangeFilterState(IBaseFilter* filter, FILTER_STATE to);

  struct Member {
    com::ScopedComPtr<IBaseFilter> filter;
    std::u16string name;
  };
  std::vector<Member> filters_;
  FILTER_STATE state_ = State_Stopped;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_FILTER_GRAPH_H_
