// The synthetic camera and microphone streaming into the service's sinks on their own
// threads until a second's worth has come: deliveries in order with rising times, nothing
// after Stop, and the streaming threads never touching the sinks' or pins' references (the
// counts are not thread-safe; ThreadSanitizer watches them as well).
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/dshow/audio_capability_type.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/test_pattern.h"
#include "platform/dshow/video_capability_type.h"
#include "service/media/filters/audio_sink.h"
#include "service/media/filters/video_sink.h"

namespace media {
namespace {

// Counts references taken or dropped on any thread but the one that made the object.
struct ForeignReferences {
  // Set when the struct is created, so it has to be made on the thread that will own the counted
  // objects.
  std::thread::id owner = std::this_thread::get_id();
  // Atomic because several streaming threads could add to it at once, while the test reads it from
  // its own thread.
  std::atomic<int> count{0};
  void Note() {
    if (std::this_thread::get_id() != owner) count.fetch_add(1);
  }
};

// Reports each AddRef and Release to the shared counter before passing it to the real pin, so that
// a streaming thread touching the pin's reference count shows up as a number the test can check.
class CountingVideoPin : public VideoSinkInputPin {
 public:
  CountingVideoPin(IBaseFilter* filter, VideoSinkObserver* observer, ForeignReferences* foreign)
      : VideoSinkInputPin(filter, observer), foreign_(foreign) {}
  ULONG AddRef() override {
    foreign_->Note();
    return VideoSinkInputPin::AddRef();
  }
  ULONG Release() override {
    // Noted first, because the base Release may destroy this pin, and foreign_ with it.
    foreign_->Note();
    return VideoSinkInputPin::Release();
  }

 private:
  ForeignReferences* foreign_;
};

// A stand-alone filter that holds a CountingVideoPin and counts its own references in the same
// ForeignReferences. The counter is borrowed, so it must outlive both filter and pin.
class CountingVideoSink : public FilterBase {
 public:
  CountingVideoSink(VideoSinkObserver* observer, ForeignReferences* foreign)
      : pin_(new CountingVideoPin(this, observer, foreign)), foreign_(foreign) {}
  // The pin may still be referenced when the filter goes, so its owner is cleared here.
  ~CountingVideoSink() override { pin_->SetOwner(nullptr); }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = CLSID_VideoSink;
    return S_OK;
  }
  int PinCount() override { return 1; }
  IPin* PinAt(int index) override { return index == 0 ? pin_.get() : nullptr; }
  ULONG AddRef() override {
    foreign_->Note();
    return FilterBase::AddRef();
  }
  ULONG Release() override {
    foreign_->Note();
    return FilterBase::Release();
  }
  VideoSinkInputPin* input_pin() const { return pin_.get(); }

 private:
  scoped_refptr<CountingVideoPin> pin_;
  ForeignReferences* foreign_;
};

// Collects what both sinks deliver. Video and audio arrive on different threads, so one lock
// guards every callback and both count methods. The fields themselves are public and may be read
// without the lock only once the graphs have stopped.
class Recorder : public VideoSinkObserver, public AudioSinkObserver {
 public:
  void OnVideoInitialized(const VideoCaptureParams& params) override {
    std::lock_guard<std::mutex> hold(lock);
    video_format = params;
  }
  void OnVideoReceived(const uint8_t* data, int32_t length, base::TimeTicks time) override {
    std::lock_guard<std::mutex> hold(lock);
    // An I420 picture of 320 by 240 has 76800 luma bytes and two chroma planes of 19200 each,
    // 115200 in all, which is 320 * 240 * 3 / 2. Any other length is recorded as -1, which can
    // match no index in the order check later.
    frames.push_back(length == 320 * 240 * 3 / 2
                         ? dshow::TestPattern::ReadFrameNumber(data, 320, 320, 240)
                         : -1);
    video_times.push_back(time);
  }
  void OnAudoInitialized(const AudioParameters& params) override {
    std::lock_guard<std::mutex> hold(lock);
    audio_rate = params.sample_rate();
  }
  void OnAudioReceived(const uint8_t*, int32_t length, base::TimeTicks time,
                       double) override {
    std::lock_guard<std::mutex> hold(lock);
    audio_lengths.push_back(length);
    audio_times.push_back(time);
  }
  size_t video_count() {
    std::lock_guard<std::mutex> hold(lock);
    return frames.size();
  }
  size_t audio_count() {
    std::lock_guard<std::mutex> hold(lock);
    return audio_lengths.size();
  }

  std::mutex lock;
  VideoCaptureParams video_format;
  int audio_rate = 0;
  std::vector<int> frames;
  std::vector<base::TimeTicks> video_times;
  std::vector<int32_t> audio_lengths;
  std::vector<base::TimeTicks> audio_times;
};

class CaptureToSinksTest : public dshow::DshowTest {};

// Connects each device directly to its sink, runs both graphs until enough has arrived, stops
// them, and only then examines the recordings.
TEST_F(CaptureToSinksTest, CaptureArrivesInOrderAndStopsWhenTheGraphsStop) {
  dshow::DeviceScript script;
  const dshow::VideoCapabilityScript picture{MEDIASUBTYPE_I420, 320, 240, 30, 30, false};
  InstallCamera(script, {picture});
  dshow::MicrophoneScript microphone;
  microphone.capabilities = {{2, 48000, 16}};
  script.microphones.push_back(microphone);
  dshow::InstallDevices(script);

  // The recorder and the counter are declared before the sinks and graphs that use them. Locals
  // are destroyed in reverse order, so both are still there when the last sink is released.
  Recorder recorder;
  ForeignReferences foreign;
  com::ScopedComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, 0);
  scoped_refptr<CountingVideoSink> video_sink(new CountingVideoSink(&recorder, &foreign));
  video_sink->input_pin()->SetRequestedFormat(VideoCaptureParams(320, 240, 30, PIXEL_FORMAT_I420));
  com::ScopedComPtr<IGraphBuilder> video_graph = NewGraph();
  video_graph->AddFilter(camera.get(), nullptr);
  video_graph->AddFilter(video_sink.get(), nullptr);
  ASSERT_EQ(video_graph->ConnectDirect(PinOf(camera.get(), PINDIR_OUTPUT).get(),
                                       video_sink->input_pin(), nullptr),
            S_OK);

  com::ScopedComPtr<IBaseFilter> mic = BindDevice(CLSID_AudioInputDeviceCategory, 0);
  com::ScopedComPtr<IPin> mic_pin = PinOf(mic.get(), PINDIR_OUTPUT);
  // Eight buffers of 1920 bytes, aligned to 4 with no prefix. 10 ms at 48000 Hz is 480 frames of 4
  // bytes each, hence 1920.
  const ALLOCATOR_PROPERTIES ten_ms = {8, 1920, 4, 0};
  // Buffer sizes are settled while pins connect, so the suggestion has to be made before
  // ConnectDirect below.
  ASSERT_EQ(Query<IAMBufferNegotiation>(mic_pin.get())->SuggestAllocatorProperties(&ten_ms), S_OK);
  scoped_refptr<AudioSink> audio_sink(new AudioSink(&recorder));
  AudioParameters format;
  format.Reset(CHANNEL_LAYOUT_STEREO, 2, 48000, 16, 480);
  // The format has to be set before the graph runs, because the pin derives its buffer duration
  // and clock from it. Its 480 frames match the 1920 bytes suggested to the microphone.
  audio_sink->input_pin()->Initialize(format);
  com::ScopedComPtr<IGraphBuilder> audio_graph = NewGraph();
  audio_graph->AddFilter(mic.get(), nullptr);
  audio_graph->AddFilter(audio_sink.get(), nullptr);
  ASSERT_EQ(audio_graph->ConnectDirect(mic_pin.get(), audio_sink->input_pin(), nullptr), S_OK);

  auto video_control = Query<IMediaControl>(video_graph.get());
  auto audio_control = Query<IMediaControl>(audio_graph.get());
  ASSERT_EQ(video_control->Pause(), S_OK);
  ASSERT_EQ(video_control->Run(), S_OK);
  ASSERT_EQ(audio_control->Run(), S_OK);
  // The devices stream in real time on their own threads: a second of it (30 pictures and
  // 100 buffers of 10 ms), however slowly a loaded machine lets them run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Both counts must be reached. If a device stalls, the loop ends after 60 seconds and the
  // minimum counts below fail, rather than the test hanging.
  while ((recorder.video_count() < 30 || recorder.audio_count() < 100) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(video_control->Stop(), S_OK);
  ASSERT_EQ(audio_control->Stop(), S_OK);
  const size_t video_at_stop = recorder.video_count();
  const size_t audio_at_stop = recorder.audio_count();
  // 100 ms is time for about three pictures or ten audio buffers, so a thread that went on
  // streaming after Stop would change the counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorder.video_count(), video_at_stop);
  EXPECT_EQ(recorder.audio_count(), audio_at_stop);

  EXPECT_EQ(recorder.video_format.pixel_format, PIXEL_FORMAT_I420);
  EXPECT_EQ(recorder.video_format.frame_rate, 30);
  EXPECT_EQ(recorder.audio_rate, 48000);
  EXPECT_GE(video_at_stop, 30u);
  EXPECT_GE(audio_at_stop, 100u);
  for (size_t i = 0; i < recorder.frames.size(); ++i) {
    // The number read from each picture must equal its position, so the sequence starts at 0 and a
    // lost, repeated or swapped picture fails here.
    EXPECT_EQ(recorder.frames[i], static_cast<int>(i));
    if (i > 0) {
      EXPECT_GT(recorder.video_times[i], recorder.video_times[i - 1]);
    }
  }
  for (size_t i = 0; i < recorder.audio_lengths.size(); ++i) {
    EXPECT_EQ(recorder.audio_lengths[i], 1920);
    if (i > 0) {
      // The times must rise strictly: two buffers with the same time fail as well.
      EXPECT_GT(recorder.audio_times[i], recorder.audio_times[i - 1]);
    }
  }
  // Only the video filter and its pin carry the counter; the audio sink is a plain AudioSink. The
  // check comes after Stop, so it covers connecting, streaming and stopping.
  EXPECT_EQ(foreign.count.load(), 0);

  // The sinks are taken out while the graphs are stopped, so the graphs drop their references on
  // this thread.
  video_graph->RemoveFilter(video_sink.get());
  audio_graph->RemoveFilter(audio_sink.get());
}

}  // namespace
}  // namespace media
