/*
 * Takes the graph wrapper through a failed creation, use before initialisation, and a full run
 * with a synthetic camera connected to a sink. The failure cases read the captured log as well as
 * the results, since the wrapper reports through both.
 */
#include "service/media/capture/graph_builder_impl.h"

#include "base/test/scoped_log_capture.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "service/media/filters/video_sink.h"

namespace media {
namespace {

class GraphBuilderImplTest : public dshow::DshowTest {};

TEST_F(GraphBuilderImplTest, WithoutTheGraphClassInitialisationFailsWithTheCode) {
  com::ClassRegistry::Get().Unregister(CLSID_FilterGraph);
  base::ScopedLogCapture log;
  GraphBuilderImpl graph;
  EXPECT_FALSE(graph.Initialize());
  // The code is 0x80040154, REGDB_E_CLASSNOTREG, printed as a negative decimal because HRESULT is
  // signed.
  EXPECT_EQ(log.Count("Create IGraphBuilder Failed! Error:-2147221164"), 1u);
  dshow::InstallDevices(dshow::DefaultDeviceScript());  // registers the class again
}

TEST_F(GraphBuilderImplTest, AnUninitialisedWrapperReportsEveryUse) {
  GraphBuilderImpl graph;
  base::ScopedLogCapture log;
  VideoSinkObserver* no_observer = nullptr;
  scoped_refptr<VideoSink> sink(new VideoSink(no_observer));
  EXPECT_EQ(graph.AddFilter(sink.get()), E_POINTER);
  // The null pins do not matter here: the missing graph is found before they are used.
  EXPECT_EQ(graph.ConnectDirect(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(graph.Run(), E_POINTER);
  // The failed checks log and let the call go on, which is why the E_POINTER results above can be
  // observed at all.
  EXPECT_EQ(log.Count("Check failed: graph_builder_.get() && filter. "), 1u);
  EXPECT_EQ(log.Count("Check failed: graph_builder_.get(). "), 1u);
  EXPECT_EQ(log.Count("Check failed: media_control_.get(). "), 1u);
}

TEST_F(GraphBuilderImplTest, FiltersJoinConnectAndRunThroughTheWrapper) {
  dshow::DeviceScript script;
  InstallCamera(script, {{MEDIASUBTYPE_I420, 32, 24, 30, 30, false}});
  dshow::InstallDevices(script);
  com::ScopedComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, 0);
  VideoSinkObserver* no_observer = nullptr;
  scoped_refptr<VideoSink> sink(new VideoSink(no_observer));
  sink->input_pin()->SetRequestedFormat(VideoCaptureParams(32, 24, 30, PIXEL_FORMAT_I420));
  GraphBuilderImpl graph;
  ASSERT_TRUE(graph.Initialize());
  // Both filters join first, because a graph connects only pins whose filters it holds.
  ASSERT_EQ(graph.AddFilter(camera.get()), S_OK);
  ASSERT_EQ(graph.AddFilter(sink.get()), S_OK);
  ASSERT_EQ(graph.ConnectDirect(PinOf(camera.get(), PINDIR_OUTPUT).get(), sink->PinAt(0)), S_OK);
  EXPECT_EQ(sink->input_pin()->resulting_format().pixel_format, PIXEL_FORMAT_I420);
  Query<ISyntheticSource>(camera.get())->SetManualStreaming(true);
  EXPECT_EQ(graph.Pause(), S_OK);
  EXPECT_EQ(graph.Run(), S_OK);
  FILTER_STATE state;
  // The wrapper keeps no running state, so the sink is asked whether Run reached it; the timeout
  // of 0 reads the state without waiting.
  sink->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  EXPECT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(graph.RemoveFilter(sink.get()), S_OK);
  EXPECT_EQ(graph.RemoveFilter(camera.get()), S_OK);
}

}  // namespace
}  // namespace media
