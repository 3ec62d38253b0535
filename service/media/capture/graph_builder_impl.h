// One DirectShow filter graph of the service: the camera graph or the microphone graph. The
// capture objects add their filters and connect them through it; the capture start-up pauses,
// runs and stops it. It keeps nothing but the graph's three interfaces: whether the graph runs
// is known to the graph and to the start-up. Used on the thread that made it, which has COM
// initialised as a single-threaded apartment.
#ifndef SERVICE_MEDIA_CAPTURE_GRAPH_BUILDER_IMPL_H_
#define SERVICE_MEDIA_CAPTURE_GRAPH_BUILDER_IMPL_H_

#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow.h"

namespace media {

class GraphBuilderImpl {
 public:
  GraphBuilderImpl();
  ~GraphBuilderImpl();
  GraphBuilderImpl(const GraphBuilderImpl&) = delete;
  GraphBuilderImpl& operator=(const GraphBuilderImpl&) = delete;

  // Creates the graph and takes its media control and event interfaces; false (with the
  // reason logged) when any of them cannot be had. A wrapper whose initialisation failed must
  // not be used.
  bool Initialize();

  HRESULT AddFilter(IBaseFilter* filter);
  HRESULT RemoveFilter(IBaseFilter* filter);
  // Connects the two pins with a type they negotiate themselves.
  HRESULT ConnectDirect(IPin* output_pin, IPin* input_pin);
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();

  // For connections that may take intermediate filters (ConnectFilters).
  IGraphBuilder* graph_builder() const { return graph_builder_.get(); }

 private:
  com::ScopedComPtr<IGraphBuilder> graph_builder_;
  com::ScopedComPtr<IMediaControl> media_control_;
  com::ScopedComPtr<IMediaEventEx> media_event_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_GRAPH_BUILDER_IMPL_H_
