/*
 * Drives a microphone through a DirectShow graph, from finding its filter to removing it again.
 * Initialize looks up the capture filter and its output pin, collects the formats offered, sets
 * the closest one and connects the pin to the audio sink, through the effect filter when
 * processing is on. Gain and equalizer changes go through one rebuild step that stops the graph,
 * writes the settings, makes a new effect filter and runs the graph again. Whenever the effect
 * filter cannot be put in, the microphone is connected straight to the sink. The graph and the
 * observer are borrowed, and settings_ holds the device's format once one is chosen.
 */
#include "service/media/capture/audio_capture_impl.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "base/logging.h"
#include "base/threading/platform_thread.h"
#include "service/media/base/scoped_media_type.h"
#include "service/media/capture/audio_filter_settings.h"
#include "service/media/capture/capability_readers.h"
#include "service/media/capture/capture_device_enumeration.h"
#include "service/media/capture/device_audio_format.h"
#include "service/media/capture/dshow_helpers.h"
#include "service/media/capture/graph_builder_impl.h"
#include "service/media/capture/stream_capabilities.h"

namespace media {

namespace {

constexpr char kConnectFailed[] = "Failed to connect the Capture graph.";
// Answered by GetMixLevel when the microphone has no input mixer or its mixer cannot be read.
constexpr double kDefaultMixLevel = 0.5;
// With buffers of 10 ms this asks for 80 ms of sound in total.
constexpr LONG kSuggestedBuffers = 8;
// The pause between stopping the graph for a new effect filter and running it again.
constexpr int kRebuildPauseMs = 10;

// Buffer sizes are computed in 64 bits; a size beyond LONG is held at the limit instead of
// wrapping to a wrong or negative number.
LONG ClampToLong(int64_t value) {
  return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                                               std::numeric_limits<LONG>::max()));
}

}  // namespace

scoped_refptr<AudioCapture> AudioCapture::Create(GraphBuilderImpl* graph, std::string device,
                                                 const AudioParameters& settings,
                                                 AudioSinkObserver* observer) {
  DCHECK(graph && observer);
  return scoped_refptr<AudioCapture>(
      new AudioCaptureImpl(graph, std::move(device), settings, observer));
}

// Stores its arguments and touches no device; the filters are looked up in Initialize, which can
// report failure.
AudioCaptureImpl::AudioCaptureImpl(GraphBuilderImpl* graph, std::string device,
                                   const AudioParameters& settings, AudioSinkObserver* observer)
    : graph_(graph), device_(std::move(device)), settings_(settings), observer_(observer) {}

AudioCaptureImpl::~AudioCaptureImpl() = default;

// The order matters: choosing a format needs the non-empty capability list that the first step
// guarantees.
bool AudioCaptureImpl::Initialize() {
  return InitializeAudioSource() && ConnectBestFormat(settings_);
}

bool AudioCaptureImpl::InitializeAudioSource() {
  // A success code with no filter behind it counts as a failure too, since the pin lookup below
  // needs the object.
  if (FAILED(GetCaptureFilter(CaptureDeviceKind::kAudio, device_, audio_filter_.Receive())) ||
      !audio_filter_)
    return false;
  const HRESULT hr = LookupPin(audio_filter_.get(), PINDIR_OUTPUT, PIN_CATEGORY_CAPTURE,
                               capture_output_pin_.Receive());
  if (FAILED(hr) || !capture_output_pin_) {
    LOG(INFO) << "Failed to get capture output pin! hr:" << hr;
    return false;
  }
  const bool listed = ForEachStreamCapability(
      capture_output_pin_.get(), [this](int index, const AM_MEDIA_TYPE& type, const BYTE*, size_t) {
        // A stream entry that yields no audio capability is passed over; the others keep their own
        // stream index.
        if (std::optional<AudioCapability> capability = ReadAudioCapability(index, type))
          capabilities_.Add(*capability);
      });
  // An enumeration that ended with an error fails the start even if some formats had already been
  // collected.
  return listed && !capabilities_.empty();
}

// Chooses the format, sets it on the pin, adds the filters and connects them. Initialize passes
// settings_ itself, so `settings` and settings_ are the same object: the wanted values must be
// read before ResetToDeviceFormat overwrites them with the device's.
bool AudioCaptureImpl::ConnectBestFormat(const AudioParameters& settings) {
  const AudioCapability chosen = capabilities_.SelectFormat(
      settings.channels(), settings.sample_rate(), settings.bits_per_sample());
  LOG(INFO) << "Matched audio captured format!channels:" << chosen.channels
            << " bits_per_sample:" << chosen.bits_per_sample
            << " sample_rate:" << chosen.sample_rate;
  // Buffers of 10 ms.
  ResetToDeviceFormat(&settings_, chosen.channels, chosen.sample_rate, chosen.bits_per_sample,
                      chosen.sample_rate / 100);
  // Read before the sink's pin is initialized below, because the level reaches the observer as
  // part of that format.
  settings_.set_mix_level(GetMixLevel());
  // Done while the pin is still unconnected, since the allocator is negotiated during the
  // connection. The result does not end the start; a failed connection does.
  SetCaptureFormat(capture_output_pin_.get(), settings_);

  // DirectShow connects pins of filters that are in the graph, so the microphone and the sink are
  // both added before any connection is tried.
  graph_->AddFilter(audio_filter_.get());
  audio_sink_ = new AudioSink(observer_);
  graph_->AddFilter(audio_sink_.get());
  sink_input_pin_ = audio_sink_->input_pin();
  sink_input_pin_->Initialize(settings_);

  HRESULT hr;
  if (settings_.processing_on()) {
    // A new instance reads its settings when it is made, so they are written first.
    WriteAudioFilterVolume(StartGainPercent(settings_.gain()));
    WriteAudioFilterEqualizer(settings_.equalizer_mode());
    hr = InsertEffectFilter();
    // Must be read before ConnectDirectly, which releases the filter. A filter that was made but
    // could not be connected still counts, so later gain changes try a rebuild.
    effect_filter_inserted_ = effect_filter_.get() != nullptr;
    // Compared with S_OK rather than tested for failure: a success code other than S_OK also leads
    // to the direct connection.
    if (hr != S_OK) hr = ConnectDirectly();
  } else {
    hr = graph_->ConnectDirect(capture_output_pin_.get(), sink_input_pin_.get());
  }
  if (FAILED(hr)) {
    LOG(INFO) << kConnectFailed;
    return false;
  }
  return true;
}

// Works in two steps: the pin's current format is rewritten as PCM, then the buffers are
// suggested. A format that cannot be read or set does not prevent the suggestion, while a missing
// interface or a refused suggestion gives false.
bool AudioCaptureImpl::SetCaptureFormat(IPin* output_pin, const AudioParameters& settings) {
  com::ScopedComPtr<IAMStreamConfig> config;
  HRESULT hr = config.QueryFrom(output_pin);
  if (FAILED(hr) || !config) {
    LOG(INFO) << "Failed to get IAMStreamConfig! hr:" << hr;
    return false;
  }
  // Bytes of one frame over all channels: 2 channels of 16 bits give 4.
  const WORD block_align =
      static_cast<WORD>(settings.channels() * settings.bits_per_sample() / 8);
  ScopedMediaType type;
  if (SUCCEEDED(config->GetFormat(type.Receive())) && type.get()) {
    // Rewritten only where the block holds the whole record.
    if (auto* format = const_cast<WAVEFORMATEX*>(dshow::WaveFormatOf(*type.get()))) {
      format->wFormatTag = WAVE_FORMAT_PCM;
      format->nChannels = static_cast<WORD>(settings.channels());
      format->nSamplesPerSec = static_cast<DWORD>(settings.sample_rate());
      format->wBitsPerSample = static_cast<WORD>(settings.bits_per_sample());
      format->nBlockAlign = block_align;
      // Follows from the two fields set above, so it has to come after them: 4 * 44100 = 176400
      // bytes per second.
      format->nAvgBytesPerSec = static_cast<DWORD>(block_align) * format->nSamplesPerSec;
      hr = config->SetFormat(type.get());
      if (FAILED(hr)) LOG(INFO) << "Failed to IAMStreamConfig::SetFormat! hr:" << hr;
    }
  }
  com::ScopedComPtr<IAMBufferNegotiation> negotiation;
  hr = negotiation.QueryFrom(output_pin);
  if (FAILED(hr) || !negotiation) {
    LOG(INFO) << "Failed to Get IAMBufferNegotiation! hr:" << hr;
    return false;
  }
  // The fields are buffer count, buffer size, alignment and prefix. Stereo 16-bit at 44100 Hz has
  // 441 frames per buffer, so the size is 4 * 441 = 1764 bytes.
  const ALLOCATOR_PROPERTIES suggestion = {
      kSuggestedBuffers,
      ClampToLong(static_cast<int64_t>(block_align) * settings.frames_per_buffer()), block_align,
      0};
  hr = negotiation->SuggestAllocatorProperties(&suggestion);
  if (FAILED(hr)) {
    LOG(INFO) << "Failed to IAMBufferNegotiation::SuggestAllocatorProperties! hr:" << hr;
    return false;
  }
  return true;
}

// On a failure after the filter was made, effect_filter_ stays set and may already be in the
// graph. Both callers then use ConnectDirectly, which takes it out.
HRESULT AudioCaptureImpl::InsertEffectFilter() {
  HRESULT hr = CoCreateInstance(CLSID_AudioEffectFilter, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, effect_filter_.ReceiveVoid());
  if (FAILED(hr) || !effect_filter_) {
    effect_filter_.Release();
    // A creation that succeeded without giving an object has no error code of its own, so one is
    // supplied.
    return FAILED(hr) ? hr : E_POINTER;
  }
  hr = graph_->AddFilter(effect_filter_.get());
  if (FAILED(hr)) return hr;
  ConnectFilters(graph_->graph_builder(), audio_filter_.get(), effect_filter_.get());
  return ConnectFilters(graph_->graph_builder(), effect_filter_.get(),
                        static_cast<IBaseFilter*>(audio_sink_.get()));
}

HRESULT AudioCaptureImpl::ConnectDirectly() {
  // An effect filter left in the graph would hold the microphone's pin.
  if (effect_filter_) {
    // Removed while the pointer is still held; Release clears it.
    graph_->RemoveFilter(effect_filter_.get());
    effect_filter_.Release();
  }
  // A connected pin refuses another connection, so any link left over from the attempt is broken
  // first.
  DisconnectPin(graph_->graph_builder(), capture_output_pin_.get());
  // Logged on every fall-back to the direct connection, also when the filter is installed but
  // could not be made or connected.
  LOG(INFO) << "no ffdshow install";
  return graph_->ConnectDirect(capture_output_pin_.get(), sink_input_pin_.get());
}

// Changes the microphone's own mixer and leaves settings_ alone, so the level sent with the format
// remains the one read at connect. The value is passed on without a range check here.
bool AudioCaptureImpl::SetMixLevel(double level) {
  com::ScopedComPtr<IAMAudioInputMixer> mixer;
  HRESULT hr = mixer.QueryFrom(audio_filter_.get());
  if (FAILED(hr) || !mixer) {
    LOG(INFO) << "Failed to find InputMixer, so to Set Gain errhr:" << hr;
    return false;
  }
  hr = mixer->put_MixLevel(level);
  if (FAILED(hr)) {
    LOG(INFO) << "Failed to Set MixLevel, so to Set Gain errhr:" << hr;
    return false;
  }
  return true;
}

double AudioCaptureImpl::GetMixLevel() {
  double level = kDefaultMixLevel;
  com::ScopedComPtr<IAMAudioInputMixer> mixer;
  HRESULT hr = mixer.QueryFrom(audio_filter_.get());
  if (FAILED(hr) || !mixer) {
    LOG(INFO) << "Failed to get IAMAudioInputMixer! hr:" << hr;
    return level;
  }
  // Kept apart from `level`, so that a failing call cannot disturb the default that is returned.
  double read = 0.0;
  hr = mixer->get_MixLevel(&read);
  if (FAILED(hr)) {
    LOG(INFO) << "Failed to IAMAudioInputMixer::get_MixLevel! hr:" << hr;
    return level;
  }
  return read;
}

bool AudioCaptureImpl::SetGain(double gain) {
  if (!settings_.processing_on()) return false;
  const uint32_t percent = SetGainPercent(gain);
  // Tests the flag and not effect_filter_: after a failed rebuild the pointer is empty, but the
  // flag still lets the next change try to put the filter back.
  if (!effect_filter_inserted_) {
    LOG(INFO) << "no ffdshow install so use own algorithm";
    return false;
  }
  return RebuildEffectFilter([percent] { WriteAudioFilterVolume(percent); }, "set gain sucessful");
}

// Has no result to report: with processing off it returns silently, and without an effect filter
// it just logs, since the caller gets no signal to equalize the sound itself.
void AudioCaptureImpl::SetEqualizer(int mode) {
  if (!settings_.processing_on()) return;
  if (!effect_filter_inserted_) {
    LOG(INFO) << "no ffdshow install so setequalizer failed";
    return;
  }
  RebuildEffectFilter([mode] { WriteAudioFilterEqualizer(mode); }, "set setequalizer sucessful");
}

bool AudioCaptureImpl::RebuildEffectFilter(const std::function<void()>& write_settings,
                                           const char* success_text) {
  // DirectShow does not let pins be disconnected while their filter runs, so the graph stops
  // before anything is taken apart.
  graph_->Stop();
  if (effect_filter_) {
    graph_->RemoveFilter(effect_filter_.get());
    effect_filter_.Release();
  }
  // What an earlier failed rebuild connected directly.
  DisconnectPin(graph_->graph_builder(), capture_output_pin_.get());
  // Has to come before InsertEffectFilter, because the new instance reads the settings when it is
  // made.
  write_settings();
  const bool rebuilt = SUCCEEDED(InsertEffectFilter());
  if (rebuilt) {
    LOG(INFO) << success_text;
  } else {
    // Without a connected filter the microphone would stay cut off from the sink until the
    // next capture start; the caller applies the gain itself instead.
    LOG(INFO) << kConnectFailed;
    ConnectDirectly();
  }
  base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(kRebuildPauseMs));
  // Reached after success and failure alike, and it starts the graph even if it was not running
  // before the call.
  graph_->Run();
  return rebuilt;
}

// Copes with a start that failed halfway, as each filter is tested first. It does not stop the
// graph, and just the sink is let go here; the other filters stay referenced until the capture is
// destroyed.
void AudioCaptureImpl::Stop() {
  if (audio_filter_) graph_->RemoveFilter(audio_filter_.get());
  if (effect_filter_) graph_->RemoveFilter(effect_filter_.get());
  if (audio_sink_) graph_->RemoveFilter(audio_sink_.get());
  audio_sink_ = nullptr;
}

}  // namespace media
