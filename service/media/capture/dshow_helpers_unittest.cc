// The capture helpers over fixture filters (synthetic cameras scripted with the pins and
// categories each case needs, the service's own sinks, and a filter whose pins cannot be
// enumerated), with the references of every filter counted before and after.
#include "service/media/capture/dshow_helpers.h"

#include "base/test/scoped_log_capture.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "service/media/filters/video_sink.h"

namespace media {
namespace {

// A filter that gives no pin enumerator.
class NoPinsFilter : public VideoSink {
 public:
  // The tests use this filter only for its EnumPins, so it needs no observer.
  NoPinsFilter() : VideoSink(nullptr) {}
  HRESULT EnumPins(IEnumPins** enumerator) override {
    *enumerator = nullptr;
    // Differs from the E_FAIL of an unsuccessful search, so the tests can tell that the
    // enumerator's own failure is passed on.
    return E_OUTOFMEMORY;
  }
};

// The filter's reference count, read by taking one and giving it back.
ULONG References(IBaseFilter* filter) {
  // AddRef returns the count with the new reference included, hence the minus one: a filter held
  // once answers 2, and 1 is reported.
  const ULONG count = filter->AddRef() - 1;
  filter->Release();
  return count;
}

class DshowHelpersTest : public dshow::DshowTest {
 protected:
  // Installs a script whose camera has one YUY2 format and binds the first video device. The
  // category answer and the pin order are the two things the lookups depend on, so each case
  // chooses them.
  com::ScopedComPtr<IBaseFilter> Camera(dshow::PinCategoryAnswer category, bool preview_first) {
    dshow::DeviceScript script;
    dshow::CameraScript& camera = InstallCamera(script, {{MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}});
    camera.category = category;
    camera.preview_pin_first = preview_first;
    dshow::InstallDevices(script);
    return BindDevice(CLSID_VideoInputDeviceCategory, 0);
  }
  static std::u16string NameOf(IPin* pin) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    // QueryPinInfo returns the owning filter with a reference. Without this release, each name
    // read would raise the counts that the tests compare.
    info.pFilter->Release();
    return info.achName;
  }
};

TEST_F(DshowHelpersTest, LookupPinFindsTheFirstPinOfDirectionAndCategory) {
  using dshow::PinCategoryAnswer;
  struct Case {
    const char* what;
    PinCategoryAnswer category;
    bool preview_first;
    PIN_DIRECTION direction;
    GUID wanted;
    HRESULT expected;
    // Null when no pin is expected; the out-parameter must then come back empty.
    const char16_t* pin;
  };
  const Case cases[] = {
      {"any category: the first output", PinCategoryAnswer::kCapture, true, PINDIR_OUTPUT,
       GUID_NULL, S_OK, u"Preview"},
      {"capture after a preview pin", PinCategoryAnswer::kCapture, true, PINDIR_OUTPUT,
       PIN_CATEGORY_CAPTURE, S_OK, u"Capture"},
      {"preview wanted", PinCategoryAnswer::kCapture, true, PINDIR_OUTPUT, PIN_CATEGORY_PREVIEW,
       S_OK, u"Preview"},
      {"no property set", PinCategoryAnswer::kMissing, false, PINDIR_OUTPUT,
       PIN_CATEGORY_CAPTURE, E_FAIL, nullptr},
      {"an 8-byte answer", PinCategoryAnswer::kWrongSize, false, PINDIR_OUTPUT,
       PIN_CATEGORY_CAPTURE, E_FAIL, nullptr},
      {"no input pin", PinCategoryAnswer::kCapture, false, PINDIR_INPUT, GUID_NULL, E_FAIL,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com::ScopedComPtr<IBaseFilter> camera = Camera(c.category, c.preview_first);
    const ULONG before = References(camera.get());
    // Neither null nor a real pin, so a lookup that fails without clearing the out-parameter is
    // noticed.
    IPin* pin = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(LookupPin(camera.get(), c.direction, c.wanted, &pin), c.expected);
    if (c.pin) {
      ASSERT_NE(pin, nullptr);
      EXPECT_EQ(NameOf(pin), c.pin);
      EXPECT_EQ(References(camera.get()), before + 1);  // the caller's pin
      pin->Release();
    } else {
      EXPECT_EQ(pin, nullptr);
    }
    // Holds after failures too: the pins that were passed over and the property sets that were
    // asked must have given back their references.
    EXPECT_EQ(References(camera.get()), before);
  }

  scoped_refptr<NoPinsFilter> broken(new NoPinsFilter);
  IPin* pin = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(LookupPin(broken.get(), PINDIR_INPUT, GUID_NULL, &pin), E_OUTOFMEMORY);
  EXPECT_EQ(pin, nullptr);
  EXPECT_EQ(FindUnconnectedPin(broken.get(), PINDIR_INPUT, &pin), E_OUTOFMEMORY);
  EXPECT_EQ(LookupPin(nullptr, PINDIR_INPUT, GUID_NULL, &pin), E_POINTER);
  // E_POINTER shows that the missing out-parameter is found before the filter is asked; this
  // filter would otherwise answer E_OUTOFMEMORY.
  EXPECT_EQ(LookupPin(broken.get(), PINDIR_INPUT, GUID_NULL, nullptr), E_POINTER);
}

TEST_F(DshowHelpersTest, FindUnconnectedPinSkipsConnectedPinsAndConnectFiltersUsesTheNext) {
  // With the preview pin in front, the pin names show in which order the outputs are taken.
  com::ScopedComPtr<IBaseFilter> camera = Camera(dshow::PinCategoryAnswer::kCapture, true);
  VideoSinkObserver* no_observer = nullptr;
  scoped_refptr<VideoSink> first(new VideoSink(no_observer));
  scoped_refptr<VideoSink> second(new VideoSink(no_observer));
  // Both sinks request the size, rate and subtype the camera is scripted with, so that the format
  // gives no reason to refuse a connection.
  first->input_pin()->SetRequestedFormat(VideoCaptureParams(64, 48, 30, PIXEL_FORMAT_YUY2));
  second->input_pin()->SetRequestedFormat(VideoCaptureParams(64, 48, 30, PIXEL_FORMAT_YUY2));
  com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
  graph->AddFilter(camera.get(), nullptr);
  graph->AddFilter(first.get(), nullptr);
  graph->AddFilter(second.get(), nullptr);
  // Counted after the camera has joined the graph, so whatever the graph holds on it is already
  // part of the base value.
  const ULONG before = References(camera.get());

  // The filter form takes the camera's first free output: the preview pin.
  ASSERT_EQ(ConnectFilters(graph.get(), camera.get(), static_cast<IBaseFilter*>(first.get())),
            S_OK);
  IPin* free_pin = nullptr;
  ASSERT_EQ(FindUnconnectedPin(camera.get(), PINDIR_OUTPUT, &free_pin), S_OK);
  EXPECT_EQ(NameOf(free_pin), u"Capture");
  // The pin form to the next sink; then no free output and no free input remain.
  EXPECT_EQ(ConnectFilters(graph.get(), free_pin, static_cast<IBaseFilter*>(second.get())), S_OK);
  // The connection has its own hold on the pin. The reference from the lookup must go back here,
  // or the count checked below would be one too high.
  free_pin->Release();
  IPin* none = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(FindUnconnectedPin(camera.get(), PINDIR_OUTPUT, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  // The camera has no free output left, so the filter form fails before it looks at the sink's
  // pins.
  EXPECT_EQ(ConnectFilters(graph.get(), camera.get(), static_cast<IBaseFilter*>(second.get())),
            E_FAIL);
  // Each connection holds one reference of the camera (the sink's hold on its pin).
  EXPECT_EQ(References(camera.get()), before + 2);

  // Typed nulls, because a bare nullptr as the second argument would fit both the pin and the
  // filter overload.
  IPin* null_pin = nullptr;
  IBaseFilter* null_filter = nullptr;
  EXPECT_EQ(ConnectFilters(nullptr, camera.get(), static_cast<IBaseFilter*>(first.get())),
            E_POINTER);
  EXPECT_EQ(ConnectFilters(graph.get(), null_filter, camera.get()), E_POINTER);
  EXPECT_EQ(ConnectFilters(graph.get(), camera.get(), null_filter), E_POINTER);
  EXPECT_EQ(ConnectFilters(graph.get(), null_pin, camera.get()), E_POINTER);
  // The refused calls took no reference and left the two connections in place.
  EXPECT_EQ(References(camera.get()), before + 2);
  // Removing a sink from the graph breaks its connection and so gives back its hold on the camera.
  // The camera stays in the graph, as it was when `before` was read.
  graph->RemoveFilter(first.get());
  graph->RemoveFilter(second.get());
  EXPECT_EQ(References(camera.get()), before);
}

TEST_F(DshowHelpersTest, ReleasingTheContentsKeepsAZeroSizedBlocksPointer) {
  BYTE stack_block[4];
  AM_MEDIA_TYPE type{};
  type.pbFormat = stack_block;
  // With cbFormat zero the pointer does not count as an owned block. It must be neither freed nor
  // cleared; this one points to the stack, which the task allocator could not free.
  ReleaseMediaTypeContents(&type);
  EXPECT_EQ(type.pbFormat, stack_block);

  type.cbFormat = 88;
  // A block with a size belongs to the media type and by COM convention comes from the task
  // allocator, so this one can really be freed.
  type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(88));
  ReleaseMediaTypeContents(&type);
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);

  // No type of the service carries an object; one that does is reported and released.
  com::ScopedComPtr<IBaseFilter> object = Camera(dshow::PinCategoryAnswer::kCapture, false);
  const ULONG before = References(object.get());
  // This reference is the one the media type owns and gives up on release. The scoped pointer
  // keeps the filter alive so that it can still be counted.
  object->AddRef();
  type.pUnk = object.get();
  base::ScopedLogCapture log;
  ReleaseMediaTypeContents(&type);
  EXPECT_EQ(log.Count("Check failed: false. "), 1u);
  EXPECT_EQ(type.pUnk, nullptr);
  EXPECT_EQ(References(object.get()), before);
}

}  // namespace
}  // namespace media
