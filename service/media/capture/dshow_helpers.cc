/*
 * Searches a DirectShow filter's pins and joins or separates them in a graph. LookupPin and
 * FindUnconnectedPin share one walk, FindPin, and differ in the test they pass to it. The filter
 * form of ConnectFilters finds a free output and hands it to the pin form, which finds the free
 * input. Both hold the pins they find in scoped pointers, so those references are given back on
 * success and failure alike.
 */
#include "service/media/capture/dshow_helpers.h"

#include "platform/com/scoped_com_ptr.h"

namespace media {

namespace {

// Walks the filter's pins in order; `match` decides, and the matching pin stays in `*pin`.
template <class Match>
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin, Match match) {
  // Checked before the filter, so that `*pin` is already empty when a null filter is reported.
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!filter) return E_POINTER;
  com::ScopedComPtr<IEnumPins> pins;
  const HRESULT hr = filter->EnumPins(pins.Receive());
  // Decided by the pointer rather than the code: a success without an enumerator becomes E_FAIL
  // and the null is not used.
  if (!pins) return FAILED(hr) ? hr : E_FAIL;
  pins->Reset();
  // Next hands over one reference with each pin. A rejected pin gives it back at the end of the
  // loop; a match passes it on to the caller.
  while (pins->Next(1, pin, nullptr) == S_OK && *pin) {
    PIN_DIRECTION found;
    // A pin that cannot tell its direction has none.
    if (SUCCEEDED((*pin)->QueryDirection(&found)) && found == direction && match(*pin))
      return S_OK;
    (*pin)->Release();
    *pin = nullptr;
  }
  *pin = nullptr;
  return E_FAIL;
}

}  // namespace

HRESULT LookupPin(IBaseFilter* filter, PIN_DIRECTION direction, REFGUID category, IPin** pin) {
  return FindPin(filter, direction, pin, [&category](IPin* candidate) {
    return category == GUID_NULL || PinHasCategory(candidate, category);
  });
}

bool PinHasCategory(IPin* pin, REFGUID category) {
  com::ScopedComPtr<IKsPropertySet> properties;
  if (FAILED(properties.QueryFrom(pin))) return false;
  GUID pin_category = GUID_NULL;
  DWORD returned = 0;
  const HRESULT hr = properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                     &pin_category, sizeof(pin_category), &returned);
  return SUCCEEDED(hr) && returned == sizeof(pin_category) && pin_category == category;
}

HRESULT FindUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
  return FindPin(filter, direction, pin, [](IPin* candidate) {
    com::ScopedComPtr<IPin> peer;
    // ConnectedTo fails on a free pin. For a connected one it returns the peer with a reference,
    // which the scoped pointer gives back.
    return FAILED(candidate->ConnectedTo(peer.Receive()));
  });
}

HRESULT ConnectFilters(IGraphBuilder* graph_builder, IPin* output_pin, IBaseFilter* destination) {
  if (!graph_builder || !output_pin || !destination) return E_POINTER;
  com::ScopedComPtr<IPin> input_pin;
  const HRESULT hr = FindUnconnectedPin(destination, PINDIR_INPUT, input_pin.Receive());
  if (FAILED(hr)) return hr;
  return graph_builder->Connect(output_pin, input_pin.get());
}

HRESULT ConnectFilters(IGraphBuilder* graph_builder, IBaseFilter* source,
                       IBaseFilter* destination) {
  if (!graph_builder || !source || !destination) return E_POINTER;
  com::ScopedComPtr<IPin> output_pin;
  const HRESULT hr = FindUnconnectedPin(source, PINDIR_OUTPUT, output_pin.Receive());
  if (FAILED(hr)) return hr;
  return ConnectFilters(graph_builder, output_pin.get(), destination);
}

void DisconnectPin(IFilterGraph* graph, IPin* pin) {
  if (!graph || !pin) return;
  com::ScopedComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(peer.Receive())) || !peer) return;
  // A graph disconnects one side per call, so both ends are named. The peer has to be read first,
  // because the pin no longer knows it once disconnected.
  graph->Disconnect(peer.get());
  graph->Disconnect(pin);
}

}  // namespace media
