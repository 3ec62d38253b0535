// The filter graph: membership, connections (direct, negotiated, through the decoder), and
// state changes fanned out downstream first, with a refused change undone.
#include "platform/dshow/filter_graph.h"

#include "platform/com/task_memory.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/test/recording_sink.h"
#include "platform/dshow/video_capability_type.h"

namespace dshow {
namespace {

// Camera scripts one camera and binds entry 0 of the device category, so a test works with the
// filter that a bound device yields. StateOf asks the filter itself, which lets a test tell a
// filter's state from the one the graph reports.
class FilterGraphTest : public DshowTest {
 protected:
  com::ScopedComPtr<IBaseFilter> Camera(std::vector<VideoCapabilityScript> capabilities) {
    DeviceScript script;
    InstallCamera(script, std::move(capabilities));
    InstallDevices(script);
    return BindDevice(CLSID_VideoInputDeviceCategory, 0);
  }

  static FILTER_STATE StateOf(IBaseFilter* filter) {
    FILTER_STATE state;
    filter->GetState(0, &state);
    return state;
  }
};

TEST_F(FilterGraphTest, StatesGoDownstreamFirstAndARefusalIsUndone) {
  // The camera offers only MJPG and the sink takes only I420, so the pins share no type and
  // Connect has to put the decoder between them.
  com::ScopedComPtr<IBaseFilter> camera = Camera({{MEDIASUBTYPE_MJPG, 320, 240, 30, 30, false}});
  com::ScopedComPtr<RecordingSink> sink(new RecordingSink(
      [](const AM_MEDIA_TYPE& type) { return type.subtype == MEDIASUBTYPE_I420; }));
  std::vector<std::string> journal;
  // Entries are the label and the number of the new state: "sink:1" is paused, "sink:2" running,
  // "sink:0" stopped.
  sink->JournalStateChanges(&journal, "sink");
  com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
  graph->AddFilter(camera.get(), nullptr);
  graph->AddFilter(sink.get(), nullptr);
  ASSERT_EQ(graph->Connect(PinOf(camera.get(), PINDIR_OUTPUT).get(), sink->pin()), S_OK);
  // Connect does not hand out the decoder it added, so the test reaches it from the sink: the peer
  // of the sink's pin is the decoder's output, and that pin names its filter.
  com::ScopedComPtr<IPin> decoder_pin;
  sink->pin()->ConnectedTo(decoder_pin.Receive());
  PIN_INFO info{};
  decoder_pin->QueryPinInfo(&info);
  com::ScopedComPtr<IBaseFilter> decoder;
  // QueryPinInfo returns the filter with a reference for the caller; Attach takes that one over,
  // where an ordinary assignment would add a second and leak it.
  decoder.Attach(info.pFilter);

  // The decoder, in the middle, refuses to run: the sink after it had already run and goes
  // back to pause; the camera before it was never asked to run.
  constexpr HRESULT kRefusal = MakeHresult(0x80040256u);
  FilterStateFaults::Get().Inject(decoder.get(), State_Running, kRefusal);
  auto control = Query<IMediaControl>(graph.get());
  EXPECT_EQ(control->Run(), kRefusal);
  // Run on a stopped graph pauses every filter first, which gives the sink 1, then starts them
  // from the sink upward, which gives 2. The decoder's refusal then sends the sink back to 1. The
  // pausing pass had succeeded, so the camera and the graph stay paused rather than stopped.
  EXPECT_EQ(journal, (std::vector<std::string>{"sink:1", "sink:2", "sink:1"}));
  EXPECT_EQ(StateOf(camera.get()), State_Paused);
  OAFilterState graph_state = -1;
  control->GetState(0, &graph_state);
  EXPECT_EQ(graph_state, State_Paused);

  // An injected fault stays armed after it is used, so without this the second Run would be
  // refused as well.
  FilterStateFaults::Get().Clear();
  journal.clear();
  EXPECT_EQ(control->Run(), S_OK);
  EXPECT_EQ(StateOf(camera.get()), State_Running);
  EXPECT_EQ(StateOf(decoder.get()), State_Running);
  // A filter that fails to stop does not keep the others running.
  FilterStateFaults::Get().Inject(decoder.get(), State_Stopped, E_FAIL);
  // Stop reports the decoder's failure but still goes on to the camera, which lies beyond it. The
  // journal checked below covers both calls: the graph was already paused, so Run adds only
  // "sink:2", without another "sink:1".
  EXPECT_EQ(control->Stop(), E_FAIL);
  EXPECT_EQ(StateOf(camera.get()), State_Stopped);
  EXPECT_EQ(journal, (std::vector<std::string>{"sink:2", "sink:0"}));
}

TEST_F(FilterGraphTest, MembershipAndConnectionRulesHold) {
  com::ScopedComPtr<IBaseFilter> camera = Camera({{MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}});
  com::ScopedComPtr<RecordingSink> sink(new RecordingSink);
  com::ScopedComPtr<RecordingSink> outsider(new RecordingSink);
  com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(graph->AddFilter(camera.get(), u"camera"), S_OK);
  // A filter can be a member once, whatever name comes with the second call. The refused call must
  // also leave the first name alone, as the query below checks.
  EXPECT_EQ(graph->AddFilter(camera.get(), u"again"), E_INVALIDARG);
  EXPECT_EQ(graph->AddFilter(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
  FILTER_INFO info{};
  camera->QueryFilterInfo(&info);
  EXPECT_EQ(std::u16string(info.achName), u"camera");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.get()));
  // QueryFilterInfo adds a reference to pGraph for its caller, which has to be given back or the
  // graph would outlive the test.
  info.pGraph->Release();

  com::ScopedComPtr<IPin> output = PinOf(camera.get(), PINDIR_OUTPUT);
  // Each refusal has one cause: a pin whose filter was never added, then two member pins in
  // swapped order, then a null pin. None of them may leave a half-made connection, or the valid
  // call after them would fail.
  EXPECT_EQ(graph->ConnectDirect(output.get(), outsider->pin(), nullptr), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(graph->ConnectDirect(sink->pin(), output.get(), nullptr), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(graph->ConnectDirect(nullptr, sink->pin(), nullptr), E_POINTER);
  ASSERT_EQ(graph->ConnectDirect(output.get(), sink->pin(), nullptr), S_OK);
  EXPECT_EQ(graph->ConnectDirect(output.get(), sink->pin(), nullptr), VFW_E_ALREADY_CONNECTED);

  auto control = Query<IMediaControl>(graph.get());
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(graph->RemoveFilter(sink.get()), VFW_E_NOT_STOPPED);
  // The pin is asked directly here, so the refusal comes from the camera's side and does not
  // depend on the graph's own check.
  EXPECT_EQ(output->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control->Stop(), S_OK);
  // Removing a filter breaks its connections on both sides and leaves the graph.
  ASSERT_EQ(graph->RemoveFilter(sink.get()), S_OK);
  // Both ends are asked, since a connection is recorded in each pin and clearing one alone would
  // leave the other pointing at a filter that has left.
  com::ScopedComPtr<IPin> peer;
  EXPECT_EQ(output->ConnectedTo(peer.Receive()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(sink->pin()->ConnectedTo(peer.Receive()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(sink->graph(), nullptr);
  EXPECT_EQ(graph->RemoveFilter(sink.get()), VFW_E_NOT_FOUND);
}

TEST_F(FilterGraphTest, AnUntypedConnectTriesTheReceiversProposalsThenTheOutputsOwn) {
  const VideoCapabilityScript yuy2 = {MEDIASUBTYPE_YUY2, 640, 480, 5, 30, false};
  const VideoCapabilityScript i420 = {MEDIASUBTYPE_I420, 640, 480, 5, 30, false};
  const VideoCapabilityScript rgb = {MEDIASUBTYPE_RGB24, 640, 480, 5, 30, false};
  // The proposals are built from capability records with the same numbers as the camera's, so the
  // subtype alone decides whether one fits.
  OwnedMediaType i420_type, rgb_type;
  BuildVideoCapabilityType(i420, &i420_type);
  BuildVideoCapabilityType(rgb, &rgb_type);
  struct Case {
    bool propose;
    GUID connected;
  };
  // With proposals the result is I420, although the camera lists YUY2 first: RGB24 is tried and
  // skipped, then I420 fits. Without proposals the camera's own order counts and YUY2 wins. Each
  // round makes new filters and a new graph, so no connection carries over.
  for (const Case& c : {Case{true, MEDIASUBTYPE_I420}, Case{false, MEDIASUBTYPE_YUY2}}) {
    com::ScopedComPtr<IBaseFilter> camera = Camera({yuy2, i420});
    com::ScopedComPtr<RecordingSink> sink(new RecordingSink);
    if (c.propose) {
      sink->AddProposal(rgb_type.get());  // the camera has no RGB: skipped
      sink->AddProposal(i420_type.get());
    }
    com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(camera.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    com::ScopedComPtr<IPin> output = PinOf(camera.get(), PINDIR_OUTPUT);
    ASSERT_EQ(graph->ConnectDirect(output.get(), sink->pin(), nullptr), S_OK);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(output->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, c.connected);
    // ConnectionMediaType gives the caller its own format block. The record itself is on the
    // stack, so only its contents are freed, not the record as DeleteMediaType would do.
    FreeMediaType(connected);
  }
}

TEST_F(FilterGraphTest, AGraphLetGoWithConnectedFiltersReleasesEverything) {
  // Counted before any filter exists; the inner scope drops every reference before the count is
  // taken again.
  const long blocks = com::TaskMemoryBlocksInUse();
  {
    com::ScopedComPtr<IBaseFilter> camera =
        Camera({{MEDIASUBTYPE_MJPG, 160, 120, 30, 30, false}});
    com::ScopedComPtr<RecordingSink> sink(new RecordingSink(
        [](const AM_MEDIA_TYPE& type) { return type.subtype == MEDIASUBTYPE_I420; }));
    // Declared last and so let go first: the test still holds the camera and the sink while the
    // graph gives up its reference.
    com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(camera.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph->Connect(PinOf(camera.get(), PINDIR_OUTPUT).get(), sink->pin()), S_OK);
    ASSERT_EQ(Query<IMediaControl>(graph.get())->Run(), S_OK);
    // The last references go with the graph still running; LeakSanitizer checks the rest.
    // Ours, the graph's, the decoder's connection to its pin, and this one.
    EXPECT_EQ(camera->AddRef(), 4u);
    // Returns the reference taken only to read the count; kept, it would hold the camera past the
    // scope.
    camera->Release();
  }
  EXPECT_EQ(com::TaskMemoryBlocksInUse(), blocks);
}

TEST_F(FilterGraphTest, TypeEnumerationOutOfMemoryGivesNothingOut) {
  com::ScopedComPtr<IBaseFilter> camera = Camera({{MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false},
                                                  {MEDIASUBTYPE_I420, 64, 48, 30, 30, false},
                                                  {MEDIASUBTYPE_RGB24, 64, 48, 30, 30, false}});
  com::ScopedComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(PinOf(camera.get(), PINDIR_OUTPUT)->EnumMediaTypes(types.Receive()), S_OK);
  // Counted after the enumerator is made, so that only what Next allocates can change the figure.
  const long blocks = com::TaskMemoryBlocksInUse();
  AM_MEDIA_TYPE* given[3] = {};
  // A start value other than zero shows that the failing call really writes the count.
  ULONG fetched = 7;
  {
    // Each type takes two blocks (record, format): the fourth allocation fails.
    com::ScopedTaskMemoryFailure failure(3);
    // Three allocations succeed: both blocks of the first type and the record of the second. Next
    // therefore has a complete type and a half-made one to free before it reports the failure.
    EXPECT_EQ(types->Next(3, given, &fetched), E_OUTOFMEMORY);
  }
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(com::TaskMemoryBlocksInUse(), blocks);
  // The failed call must not have moved the position, so the same request now gets its full three
  // types.
  EXPECT_EQ(types->Next(3, given, &fetched), S_OK);
  for (AM_MEDIA_TYPE* type : given) DeleteMediaType(type);
}

}  // namespace
}  // namespace dshow
