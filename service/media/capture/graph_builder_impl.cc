/*
 * Creates a DirectShow filter graph and passes calls on to it: filters and connections go to the
 * graph builder, running, pausing and stopping to the media control, both interfaces of one graph
 * object. Initialize has to succeed first. Without the interface it needs, a forwarding method
 * fails its DCHECK and, where execution continues, returns E_POINTER; otherwise the graph's own
 * result goes back unchanged.
 */
#include "service/media/capture/graph_builder_impl.h"

#include "base/logging.h"

namespace media {

GraphBuilderImpl::GraphBuilderImpl() = default;

GraphBuilderImpl::~GraphBuilderImpl() {
  // The reverse order of acquisition.
  media_event_.Release();
  media_control_.Release();
  graph_builder_.Release();
}

bool GraphBuilderImpl::Initialize() {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                graph_builder_.ReceiveVoid());
  if (FAILED(hr)) {
    LOG(INFO) << "Create IGraphBuilder Failed! Error:" << hr;
    return false;
  }
  hr = media_control_.QueryFrom(graph_builder_.get());
  // After a failure here the builder stays held until destruction, so a non-null graph_builder()
  // does not prove that Initialize succeeded.
  if (FAILED(hr)) {
    LOG(INFO) << "Get IMediaControl Failed! Error:" << hr;
    return false;
  }
  hr = media_event_.QueryFrom(graph_builder_.get());
  if (FAILED(hr)) {
    LOG(INFO) << "Get IMediaEventEx Failed! Error:" << hr;
    return false;
  }
  return true;
}

HRESULT GraphBuilderImpl::AddFilter(IBaseFilter* filter) {
  DCHECK(graph_builder_.get() && filter);
  if (!graph_builder_.get() || !filter) return E_POINTER;
  return graph_builder_->AddFilter(filter, nullptr);
}

HRESULT GraphBuilderImpl::RemoveFilter(IBaseFilter* filter) {
  DCHECK(graph_builder_.get() && filter);
  if (!graph_builder_.get() || !filter) return E_POINTER;
  return graph_builder_->RemoveFilter(filter);
}

HRESULT GraphBuilderImpl::ConnectDirect(IPin* output_pin, IPin* input_pin) {
  DCHECK(graph_builder_.get());
  if (!graph_builder_.get()) return E_POINTER;
  return graph_builder_->ConnectDirect(output_pin, input_pin, nullptr);
}

HRESULT GraphBuilderImpl::Run() {
  DCHECK(media_control_.get());
  // The graph may answer S_FALSE, which is a success code, while its filters are still changing
  // state.
  return media_control_.get() ? media_control_->Run() : E_POINTER;
}

HRESULT GraphBuilderImpl::Pause() {
  DCHECK(media_control_.get());
  return media_control_.get() ? media_control_->Pause() : E_POINTER;
}

HRESULT GraphBuilderImpl::Stop() {
  DCHECK(media_control_.get());
  return media_control_.get() ? media_control_->Stop() : E_POINTER;
}

}  // namespace media
