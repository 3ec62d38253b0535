// The DirectShow helpers of the capture code: finding pins by direction and category,
// connecting filters through a graph builder, and freeing what a media type points to.
// A pin handed out through an out-parameter carries one reference for the caller; on every
// failure the out-parameter is empty.
#ifndef SERVICE_MEDIA_CAPTURE_DSHOW_HELPERS_H_
#define SERVICE_MEDIA_CAPTURE_DSHOW_HELPERS_H_

#include "platform/dshow/dshow.h"
#include "service/media/base/dshow_media_type.h"

namespace media {

// The first pin of the direction and, unless `category` is GUID_NULL, of that category. S_OK
// with the pin; E_FAIL when none matches; the failure of EnumPins when the filter gives no
// enumerator.
HRESULT LookupPin(IBaseFilter* filter, PIN_DIRECTION direction, REFGUID category, IPin** pin);

// Whether the pin says, through IKsPropertySet, that it is of `category` (exactly 16 bytes of
// answer); every failure counts as another category.
bool PinHasCategory(IPin* pin, REFGUID category);

// The first pin of the direction that is not connected yet.
HRESULT FindUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);

// Connects the output pin to the destination's first free input pin with
// IGraphBuilder::Connect (which may put filters between them). E_POINTER for a null argument.
HRESULT ConnectFilters(IGraphBuilder* graph_builder, IPin* output_pin, IBaseFilter* destination);
// The same from the source's first free output pin.
HRESULT ConnectFilters(IGraphBuilder* graph_builder, IBaseFilter* source,
                       IBaseFilter* destination);

// Breaks the pin's connection on both sides, through the graph; nothing when the pin is null or
// not connected.
void DisconnectPin(IFilterGraph* graph, IPin* pin);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_DSHOW_HELPERS_H_
