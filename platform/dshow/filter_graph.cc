/*
 * Holds a set of filters, connects their pins and moves them together between stopped, paused and
 * running. Filters have to be added before their pins can be connected, and connections change
 * only while the graph is stopped. Connect first tries the two pins directly and, when their
 * formats do not meet, places an MJPEG decoder between them. A state change visits filters from
 * the receiving end back to the sources, so that receivers are ready before data arrives. A failed
 * pause or run is rolled back, whereas a stop always goes through the whole list.
 */
#include "platform/dshow/filter_graph.h"

#include <algorithm>

#include "platform/com/class_registry.h"
#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/filter_state_faults.h"
#include "platform/dshow/media_type_util.h"

namespace dshow {

namespace {

// Every pin of the filter, each referenced.
std::vector<com::ScopedComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<com::ScopedComPtr<IPin>> pins;
  com::ScopedComPtr<IEnumPins> enumerator;
  if (FAILED(filter->EnumPins(enumerator.Receive())) || !enumerator) return pins;
  // A filter has a handful of pins; the bound keeps a broken enumerator from looping.
  for (int i = 0; i < 64; ++i) {
    com::ScopedComPtr<IPin> pin;
    ULONG fetched = 0;
    if (enumerator->Next(1, pin.Receive(), &fetched) != S_OK || fetched != 1 || !pin) break;
    pins.push_back(std::move(pin));
  }
  return pins;
}

bool HasDirection(IPin* pin, PIN_DIRECTION wanted) {
  PIN_DIRECTION direction;
  // The direction is read only after the query succeeded; before that it is uninitialised.
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted;
}

// The filter that owns the pin (referenced), or nothing.
com::ScopedComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  com::ScopedComPtr<IBaseFilter> owner;
  PIN_INFO info{};
  // QueryPinInfo hands out the filter already referenced. Attach takes over that reference; adding
  // another would leak the filter.
  if (SUCCEEDED(pin->QueryPinInfo(&info))) owner.Attach(info.pFilter);
  return owner;
}

com::ScopedComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  for (auto& pin : PinsOf(filter))
    if (HasDirection(pin.get(), direction)) return pin;
  return com::ScopedComPtr<IPin>();
}

// Whether the pin offers an MJPEG type among its own.
bool OffersMjpeg(IPin* pin) {
  com::ScopedComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.Receive())) || !types) return false;
  // Bounded for the same reason as the pin loop. Each type handed out belongs to this function, so
  // the comparison result is saved before the type is freed.
  for (int i = 0; i < 256; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) {
      DeleteMediaType(type);
      return false;
    }
    const bool mjpeg = type->subtype == MEDIASUBTYPE_MJPG;
    DeleteMediaType(type);
    if (mjpeg) return true;
  }
  return false;
}

}  // namespace

HRESULT FilterGraph::CreateInstance(REFIID iid, void** object) {
  // The local pointer keeps the new graph alive during the query. If the interface is not offered,
  // its release destroys the graph and nothing leaks.
  com::ScopedComPtr<IGraphBuilder> graph(new FilterGraph);
  return graph->QueryInterface(iid, object);
}

FilterGraph::FilterGraph() = default;

FilterGraph::~FilterGraph() {
  // Others may still hold these filters after the graph is gone. Leaving clears their unreferenced
  // pointer to the graph, which would otherwise dangle.
  for (Member& member : filters_) {
    DisconnectAll(member.filter.get());
    ChangeFilterState(member.filter.get(), State_Stopped);
    member.filter->JoinFilterGraph(nullptr, nullptr);
  }
}

void* FilterGraph::CastTo(REFIID iid) {
  if (iid == IID_IGraphBuilder || iid == IID_IFilterGraph) return static_cast<IGraphBuilder*>(this);
  if (iid == IID_IMediaControl) return static_cast<IMediaControl*>(this);
  if (iid == IID_IMediaEventEx) return static_cast<IMediaEventEx*>(this);
  return nullptr;
}

bool FilterGraph::Contains(IBaseFilter* filter) const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [filter](const Member& member) { return member.filter.get() == filter; });
}

bool FilterGraph::OwnsPin(IPin* pin) const {
  com::ScopedComPtr<IBaseFilter> owner = OwnerOf(pin);
  return owner && Contains(owner.get());
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  if (Contains(filter)) return E_INVALIDARG;
  // The filter joins before it is listed, so one that refuses leaves the graph unchanged.
  const HRESULT hr = filter->JoinFilterGraph(this, name);
  if (FAILED(hr)) return hr;
  filters_.push_back({com::ScopedComPtr<IBaseFilter>(filter), name ? name : u""});
  // A filter added to a paused or running graph is brought to the graph's state.
  if (state_ != State_Stopped) ChangeFilterState(filter, state_);
  return S_OK;
}

std::vector<IBaseFilter*> FilterGraph::Filters() const {
  // The pointers carry no references; they are good only while the filters stay in the graph.
  std::vector<IBaseFilter*> filters;
  for (const Member& member : filters_) filters.push_back(member.filter.get());
  return filters;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  auto found = std::find_if(filters_.begin(), filters_.end(),
                            [filter](const Member& member) { return member.filter.get() == filter; });
  if (found == filters_.end()) return VFW_E_NOT_FOUND;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  // Takes the list's reference over before the entry is erased. The graph may be the last holder,
  // and the filter is still needed for the two calls that follow.
  com::ScopedComPtr<IBaseFilter> keep = std::move(found->filter);
  filters_.erase(found);
  DisconnectAll(filter);
  filter->JoinFilterGraph(nullptr, nullptr);
  return S_OK;
}

void FilterGraph::DisconnectAll(IBaseFilter* filter) {
  for (auto& pin : PinsOf(filter)) {
    com::ScopedComPtr<IPin> peer;
    // Disconnect breaks only the side it is called on, so both ends are told; otherwise the peer
    // would still point at this pin.
    if (SUCCEEDED(pin->ConnectedTo(peer.Receive())) && peer) peer->Disconnect();
    pin->Disconnect();
  }
}

HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* media_type) {
  if (!output || !input) return E_POINTER;
  // Membership is checked first, then state, then direction. Connect relies on these distinct
  // codes to decide whether a decoder is worth trying.
  if (!OwnsPin(output) || !OwnsPin(input)) return VFW_E_NOT_IN_GRAPH;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!HasDirection(output, PINDIR_OUTPUT) || !HasDirection(input, PINDIR_INPUT))
    return VFW_E_INVALID_DIRECTION;
  return output->Connect(input, media_type);
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  return pin->Disconnect();
}

HRESULT FilterGraph::Connect(IPin* output, IPin* input) {
  const HRESULT direct = ConnectDirect(output, input, nullptr);
  // These failures do not concern formats, so a decoder in between could not cure them.
  if (SUCCEEDED(direct) || direct == E_POINTER || direct == VFW_E_NOT_IN_GRAPH ||
      direct == VFW_E_NOT_STOPPED || direct == VFW_E_ALREADY_CONNECTED)
    return direct;
  // When the detour fails too, the caller gets the code of the direct attempt, which describes the
  // pins it actually passed.
  return SUCCEEDED(ConnectThroughDecoder(output, input)) ? S_OK : direct;
}

HRESULT FilterGraph::ConnectThroughDecoder(IPin* output, IPin* input) {
  if (!OffersMjpeg(output)) return VFW_E_CANNOT_CONNECT;
  com::ScopedComPtr<IBaseFilter> decoder;
  // Finds the decoder through the class registry, so it works only after the system classes have
  // been registered.
  HRESULT hr = CoCreateInstance(CLSID_MjpegDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                decoder.ReceiveVoid());
  if (FAILED(hr)) return hr;
  // Must come before the connections: ConnectDirect accepts only pins whose filters are in the
  // graph.
  hr = AddFilter(decoder.get(), u"MJPEG Decompressor");
  if (FAILED(hr)) return hr;
  com::ScopedComPtr<IPin> decoder_input = FirstPin(decoder.get(), PINDIR_INPUT);
  com::ScopedComPtr<IPin> decoder_output = FirstPin(decoder.get(), PINDIR_OUTPUT);
  hr = decoder_input && decoder_output ? ConnectDirect(output, decoder_input.get(), nullptr)
                                       : VFW_E_CANNOT_CONNECT;
  if (SUCCEEDED(hr)) hr = ConnectDirect(decoder_output.get(), input, nullptr);
  // Removal also disconnects the decoder's pins and their peers. If the first half had connected,
  // the output pin is free again for another attempt.
  if (FAILED(hr)) RemoveFilter(decoder.get());
  return hr;
}

std::vector<IBaseFilter*> FilterGraph::StateChangeOrder() const {
  // A filter comes after every filter its output pins feed.
  std::vector<IBaseFilter*> remaining;
  for (const Member& member : filters_) remaining.push_back(member.filter.get());
  std::vector<IBaseFilter*> order;
  // Each pass moves out the filters that feed nobody still waiting. With camera, sink, decoder
  // added in that order and connected camera to decoder to sink, the first pass skips the camera,
  // takes the sink and then the decoder; the second takes the camera.
  while (!remaining.empty()) {
    bool progress = false;
    for (auto it = remaining.begin(); it != remaining.end();) {
      bool ready = true;
      for (auto& pin : PinsOf(*it)) {
        com::ScopedComPtr<IPin> peer;
        if (!HasDirection(pin.get(), PINDIR_OUTPUT) || FAILED(pin->ConnectedTo(peer.Receive())) ||
            !peer)
          continue;
        com::ScopedComPtr<IBaseFilter> downstream = OwnerOf(peer.get());
        // A receiver that is already placed, or is not in this graph, holds nothing back.
        if (downstream && std::find(remaining.begin(), remaining.end(), downstream.get()) !=
                              remaining.end())
          ready = false;
      }
      if (ready) {
        order.push_back(*it);
        it = remaining.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
    if (!progress) {
      // A loop of connections: the rest in the order they were added.
      order.insert(order.end(), remaining.begin(), remaining.end());
      break;
    }
  }
  return order;
}

HRESULT FilterGraph::ChangeFilterState(IBaseFilter* filter, FILTER_STATE to) {
  // A fault set for this filter and target state is returned in place of the call, so the filter
  // never sees the change.
  const HRESULT fault = FilterStateFaults::Get().FaultFor(filter, to);
  if (FAILED(fault)) return fault;
  switch (to) {
    case State_Stopped:
      return filter->Stop();
    case State_Paused:
      return filter->Pause();
    case State_Running:
      return filter->Run(0);
  }
  return E_INVALIDARG;
}

HRESULT FilterGraph::ChangeState(FILTER_STATE to) {
  if (to == state_) return S_OK;
  // The whole graph pauses before any filter runs. If running then fails, the graph remains paused
  // and does not return to stopped.
  if (to == State_Running && state_ == State_Stopped) {
    const HRESULT hr = ChangeState(State_Paused);
    if (FAILED(hr)) return hr;
  }
  const std::vector<IBaseFilter*> order = StateChangeOrder();
  if (to == State_Stopped) {
    // Stopping never stops half-way: every filter is told, and the first failure reported.
    HRESULT first_failure = S_OK;
    for (IBaseFilter* filter : order) {
      const HRESULT hr = ChangeFilterState(filter, to);
      if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
    }
    // Set even when a filter failed to stop, so the graph can be edited or started again.
    state_ = State_Stopped;
    return first_failure;
  }
  // state_ still holds the old state during this loop, which is what the rollback uses. If the
  // third filter fails to pause in a stopped graph, the first two are stopped again; the failing
  // one is left alone.
  for (size_t i = 0; i < order.size(); ++i) {
    const HRESULT hr = ChangeFilterState(order[i], to);
    if (FAILED(hr)) {
      // The filters already changed go back, so the graph stays in one state.
      for (size_t j = 0; j < i; ++j) ChangeFilterState(order[j], state_);
      return hr;
    }
  }
  state_ = to;
  return S_OK;
}

HRESULT FilterGraph::Run() { return ChangeState(State_Running); }

HRESULT FilterGraph::Pause() { return ChangeState(State_Paused); }

HRESULT FilterGraph::Stop() { return ChangeState(State_Stopped); }

// The timeout has no use here: state changes finish before Run, Pause or Stop returns, so there is
// nothing to wait for.
HRESULT FilterGraph::GetState(LONG /*timeout_ms*/, OAFilterState* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

}  // namespace dshow
