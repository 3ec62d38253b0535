// Core Audio over the virtual bus, as the device accessor and the loopback capture use it,
// with the bus clock driven by the test.
#include <cmath>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "platform/com/class_registry.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/wasapi/audio_bus/audio_bus.h"
#include "platform/wasapi/core_audio_interfaces.h"
#include "platform/wasapi/wasapi_classes.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/utf16.h"

namespace wasapi {
namespace {

using audio_bus::AudioBus;

// REFERENCE_TIME counts 100 ns units, so 50,000,000 of them make five seconds. At 48 kHz that is a
// buffer of 240,000 frames.
constexpr REFERENCE_TIME kFiveSeconds = 50000000;

// A null name leaves the script's name unset, which the tests later see as a friendly name of type
// VT_EMPTY. The sample rate is not set here, so it stays at the script's default, which the tests
// expect to be 48000 Hz.
dshow::SpeakerScript Speaker(const char* id, int channels, dshow::SampleFormatScript format,
                             bool extensible, const char* name = "Speakers") {
  dshow::SpeakerScript speaker;
  speaker.id = id;
  if (name) speaker.name = name;
  speaker.channels = channels;
  speaker.format = format;
  speaker.extensible = extensible;
  return speaker;
}

// Gives each test an initialized COM apartment, a bus whose time moves only on AdvanceClock, three
// render endpoints with spk-stereo as the default, and an enumerator. The helpers then lead from a
// device id to a client and on to a running loopback stream.
class WasapiTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apartment_.succeeded());
    // With the manual clock a period passes only when a test asks for it, so packet counts and
    // positions can be checked exactly.
    AudioBus::Get().UseManualClock(true);
    dshow::DeviceScript script;
    script.speakers = {Speaker("spk-stereo", 2, dshow::SampleFormatScript::kFloat, true),
                       Speaker("spk-surround", 6, dshow::SampleFormatScript::kFloat, true,
                               nullptr),
                       Speaker("spk-pcm", 2, dshow::SampleFormatScript::kPcm16, false, "PCM")};
    script.default_speaker = "spk-stereo";
    // RegisterClasses acts only on its first call, while TearDown empties the bus after each test,
    // so the endpoints have to be installed directly each time. This also registers the enumerator
    // class, which the CoCreateInstance below needs.
    InstallEndpoints(script);
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                               IID_IMMDeviceEnumerator, enumerator_.ReceiveVoid()),
              S_OK);
  }
  void TearDown() override {
    // The bus outlives the fixture, so its endpoints and clock mode are put back here, or they
    // would leak into the next test.
    AudioBus::Get().RemoveAllEndpoints();
    AudioBus::Get().UseManualClock(false);
  }

  // A helper that returns a value cannot use ASSERT, so a failed lookup is recorded with EXPECT
  // and the test runs on.
  com::ScopedComPtr<IMMDevice> Device(const char16_t* id) {
    com::ScopedComPtr<IMMDevice> device;
    EXPECT_EQ(enumerator_->GetDevice(id, device.Receive()), S_OK);
    return device;
  }
  // The client comes back uninitialized. It can already report its mix format, but Start and
  // GetService are refused until Initialize succeeds.
  static com::ScopedComPtr<IAudioClient> Client(IMMDevice* device) {
    com::ScopedComPtr<IAudioClient> client;
    EXPECT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.ReceiveVoid()),
              S_OK);
    return client;
  }
  // The mix format made 16-bit PCM, as the loopback capture does.
  static std::vector<BYTE> AsPcm16(IAudioClient* client) {
    WAVEFORMATEX* mix = nullptr;
    EXPECT_EQ(client->GetMixFormat(&mix), S_OK);
    // Copies the header and as many extension bytes as cbSize announces: 18 + 22 = 40 for an
    // extensible format, 18 for a plain one. The copy must be taken before the task memory is
    // freed.
    std::vector<BYTE> format(reinterpret_cast<BYTE*>(mix),
                             reinterpret_cast<BYTE*>(mix) + sizeof(WAVEFORMATEX) + mix->cbSize);
    CoTaskMemFree(mix);
    auto* pcm = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.data());
    // The extension fields may be touched only under this tag. For a plain format the vector ends
    // after the WAVEFORMATEX, although the pointer has the larger type.
    if (pcm->Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      pcm->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
      pcm->Samples.wValidBitsPerSample = 16;
    } else {
      pcm->Format.wFormatTag = WAVE_FORMAT_PCM;
    }
    pcm->Format.wBitsPerSample = 16;
    // Block alignment and byte rate must follow the new sample size, or Initialize would refuse
    // the format. Stereo gives 2 * 2 = 4 bytes per frame and 4 * 48000 = 192,000 bytes per second;
    // six channels give 12 and 576,000.
    pcm->Format.nBlockAlign = static_cast<WORD>(pcm->Format.nChannels * 2);
    pcm->Format.nAvgBytesPerSec = pcm->Format.nBlockAlign * pcm->Format.nSamplesPerSec;
    return format;
  }
  // A started loopback stream of the device in 16-bit PCM, signalling `event`.
  static com::ScopedComPtr<IAudioCaptureClient> StartLoopback(IAudioClient* client, HANDLE event,
                                                              REFERENCE_TIME duration = kFiveSeconds) {
    const std::vector<BYTE> format = AsPcm16(client);
    // The order of calls matters: GetService needs an initialized client, and Start refuses an
    // event-driven stream that has no event yet. The event stays the caller's, who stops the
    // stream before closing it.
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                 AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                 duration, 0,
                                 reinterpret_cast<const WAVEFORMATEX*>(format.data()), nullptr),
              S_OK);
    com::ScopedComPtr<IAudioCaptureClient> capture;
    EXPECT_EQ(client->GetService(IID_IAudioCaptureClient, capture.ReceiveVoid()), S_OK);
    EXPECT_EQ(client->SetEventHandle(event), S_OK);
    EXPECT_EQ(client->Start(), S_OK);
    return capture;
  }

  // Declared before the enumerator so that it is destroyed after it: COM interfaces must be
  // released while the apartment is still initialized.
  com::ScopedCOMInitializer apartment_;
  com::ScopedComPtr<IMMDeviceEnumerator> enumerator_;
};

TEST_F(WasapiTest, EndpointsAreListedWithIdAndNameAndTheDefaultFollowsTheBus) {
  com::ScopedComPtr<IMMDeviceCollection> devices;
  ASSERT_EQ(enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.Receive()),
            S_OK);
  UINT count = 0;
  devices->GetCount(&count);
  ASSERT_EQ(count, 3u);
  // The endpoints are expected in the order in which the script lists them.
  const char* expected_ids[] = {"spk-stereo", "spk-surround", "spk-pcm"};
  const char16_t* expected_names[] = {u"Speakers", nullptr, u"PCM"};
  for (UINT i = 0; i < count; ++i) {
    com::ScopedComPtr<IMMDevice> device;
    ASSERT_EQ(devices->Item(i, device.Receive()), S_OK);
    LPWSTR id = nullptr;
    ASSERT_EQ(device->GetId(&id), S_OK);
    EXPECT_EQ(winstub::Utf16ToUtf8(id), expected_ids[i]);
    CoTaskMemFree(id);
    com::ScopedComPtr<IPropertyStore> properties;
    ASSERT_EQ(device->OpenPropertyStore(STGM_READ, properties.Receive()), S_OK);
    PROPVARIANT name;
    // A missing name is no error: GetValue still returns S_OK and leaves the variant as VT_EMPTY,
    // so callers must look at the type before reading the string.
    ASSERT_EQ(properties->GetValue(PKEY_Device_FriendlyName, &name), S_OK);
    if (expected_names[i]) {
      ASSERT_EQ(name.vt, VT_LPWSTR);
      EXPECT_EQ(std::u16string(name.pwszVal), expected_names[i]);
    } else {
      EXPECT_EQ(name.vt, VT_EMPTY);
    }
    // Frees the string the variant owns; for VT_EMPTY there is nothing to free.
    PropVariantClear(&name);
  }
  com::ScopedComPtr<IMMDeviceCollection> capture;
  ASSERT_EQ(enumerator_->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, capture.Receive()),
            S_OK);
  // The script has only speakers, so asking for capture devices succeeds with an empty collection.
  // Loopback capture is opened on a render endpoint instead.
  capture->GetCount(&count);
  EXPECT_EQ(count, 0u);

  com::ScopedComPtr<IMMDevice> default_device;
  ASSERT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, default_device.Receive()),
            S_OK);
  LPWSTR id = nullptr;
  default_device->GetId(&id);
  EXPECT_EQ(std::u16string(id), u"spk-stereo");
  CoTaskMemFree(id);

  // The same enumerator is asked again after the change, which shows that it looks up the default
  // on each call and keeps no copy from its creation.
  AudioBus::Get().SetDefaultEndpoint("spk-pcm");
  ASSERT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, default_device.Receive()),
            S_OK);
  default_device->GetId(&id);
  EXPECT_EQ(std::u16string(id), u"spk-pcm");
  CoTaskMemFree(id);

  AudioBus::Get().SetDefaultEndpoint("");
  // Starts as a non-null value so that the check below proves that a failed call writes null to
  // the output pointer.
  IMMDevice* none = reinterpret_cast<IMMDevice*>(1);
  EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &none), E_NOTFOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eCapture, eConsole, &none), E_NOTFOUND);
  EXPECT_EQ(enumerator_->GetDevice(u"spk-missing", &none), E_NOTFOUND);

  // An endpoint plugged in while running is found at once.
  AudioBus::Get().AddEndpoint("spk-late", std::string("Late"), {44100, 1}, false);
  EXPECT_TRUE(Device(u"spk-late"));
}

TEST_F(WasapiTest, MixFormatsAreTheEndpointsOwn) {
  struct Case {
    const char16_t* id;
    // `extra` is the expected cbSize: the 22 bytes that WAVEFORMATEXTENSIBLE adds to the 18 of
    // WAVEFORMATEX, or 0 for a plain format.
    WORD tag, channels, bits, extra;
    GUID sub_format;
  };
  const Case cases[] = {
      {u"spk-stereo", WAVE_FORMAT_EXTENSIBLE, 2, 32, 22, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT},
      {u"spk-surround", WAVE_FORMAT_EXTENSIBLE, 6, 32, 22, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT},
      {u"spk-pcm", WAVE_FORMAT_PCM, 2, 16, 0, GUID_NULL},
  };
  for (const Case& c : cases) {
    com::ScopedComPtr<IAudioClient> client = Client(Device(c.id).get());
    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
    EXPECT_EQ(mix->wFormatTag, c.tag);
    EXPECT_EQ(mix->nChannels, c.channels);
    EXPECT_EQ(mix->nSamplesPerSec, 48000u);
    EXPECT_EQ(mix->wBitsPerSample, c.bits);
    // Works out to 2 * 32 / 8 = 8 bytes for stereo float, 6 * 32 / 8 = 24 for surround and 2 * 16
    // / 8 = 4 for 16-bit PCM.
    EXPECT_EQ(mix->nBlockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(mix->cbSize, c.extra);
    // A plain format is allocated without an extension, so reading SubFormat there would run past
    // the end of the block.
    if (c.extra) {
      EXPECT_EQ(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix)->SubFormat, c.sub_format);
    }
    CoTaskMemFree(mix);
  }
}

TEST_F(WasapiTest, LoopbackDeliversTenMillisecondPacketsOfSilenceOrOfWhatIsRendered) {
  // An auto-reset event: each successful wait consumes the signal, so a later wait succeeds only
  // if another period has signalled it.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  com::ScopedComPtr<IAudioClient> loopback = Client(Device(u"spk-stereo").get());
  com::ScopedComPtr<IAudioCaptureClient> capture = StartLoopback(loopback.get(), event);
  // Starts at a value that cannot be right, so the zero below must have been written by the call.
  UINT32 frames = 99;
  ASSERT_EQ(capture->GetNextPacketSize(&frames), S_OK);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // One period is 10 ms, which at 48 kHz makes a packet of 48000 / 100 = 480 frames.
  AudioBus::Get().AdvanceClock(1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_EQ(capture->GetNextPacketSize(&frames), S_OK);
  ASSERT_EQ(frames, 480u);
  BYTE* data = nullptr;
  DWORD flags = 0;
  UINT64 position = 7, time = 0;
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, &time), S_OK);
  EXPECT_EQ(frames, 480u);
  // Nothing is being rendered, yet a packet still arrives. It carries the silent flag and its
  // bytes are zero as well: 480 frames * 4 bytes = 1920.
  EXPECT_EQ(flags, AUDCLNT_BUFFERFLAGS_SILENT);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(std::vector<BYTE>(data, data + 1920), std::vector<BYTE>(1920, 0));
  // Only one packet may be held at a time. The refused release of 479 frames leaves it held, which
  // is why the release of the full 480 still succeeds.
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_E_OUT_OF_ORDER);
  EXPECT_EQ(capture->ReleaseBuffer(479), AUDCLNT_E_INVALID_SIZE);
  ASSERT_EQ(capture->ReleaseBuffer(480), S_OK);
  // AUDCLNT_S_BUFFER_EMPTY is a success code, so a caller that tests only for failure would take
  // it for a packet.
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), AUDCLNT_S_BUFFER_EMPTY);

  // A render stream in the mix format: what it plays comes back, 16-bit, in the next packet.
  com::ScopedComPtr<IAudioClient> player = Client(Device(u"spk-stereo").get());
  WAVEFORMATEX* mix = nullptr;
  player->GetMixFormat(&mix);
  ASSERT_EQ(player->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kFiveSeconds, 0, mix, nullptr), S_OK);
  CoTaskMemFree(mix);
  com::ScopedComPtr<IAudioRenderClient> render;
  ASSERT_EQ(player->GetService(IID_IAudioRenderClient, render.ReceiveVoid()), S_OK);
  BYTE* buffer = nullptr;
  ASSERT_EQ(render->GetBuffer(480, &buffer), S_OK);
  // 480 stereo frames make 960 samples. The ramp runs from -0.2 to about 0.268, inside the range
  // of -1 to 1, so no sample is clipped on the way to 16 bits.
  std::vector<float> ramp(960);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 2048.0f - 0.2f;
  std::memcpy(buffer, ramp.data(), 960 * 4);
  ASSERT_EQ(render->ReleaseBuffer(480, 0), S_OK);
  ASSERT_EQ(player->Start(), S_OK);
  AudioBus::Get().AdvanceClock(1);
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, nullptr), S_OK);
  EXPECT_EQ(flags, 0u);
  // The position counts frames since the stream began, so the second packet starts where the first
  // one's 480 frames ended.
  EXPECT_EQ(position, 480u);
  for (size_t i = 0; i < 960; ++i) {
    int16_t sample;
    std::memcpy(&sample, data + 2 * i, 2);
    // Float samples are scaled by 32768 and rounded to the nearest integer, not cut off: the first
    // is -0.2 * 32768 = -6553.6, which becomes -6554.
    ASSERT_EQ(sample, static_cast<int16_t>(std::lrint(ramp[i] * 32768.0f))) << i;
  }
  capture->ReleaseBuffer(frames);
  UINT32 padding = 1;
  EXPECT_EQ(player->GetCurrentPadding(&padding), S_OK);
  // The single period has taken all 480 queued frames, so the player has nothing left to play.
  EXPECT_EQ(padding, 0u);
  // The stream is stopped before its event is closed, so that no later period signals a dead
  // handle.
  loopback->Stop();
  CloseHandle(event);
}

TEST_F(WasapiTest, ASixChannelEndpointGivesTwelveBytesPerFrame) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  com::ScopedComPtr<IAudioClient> client = Client(Device(u"spk-surround").get());
  com::ScopedComPtr<IAudioCaptureClient> capture = StartLoopback(client.get(), event);
  AudioBus::Get().AdvanceClock(3);
  UINT32 padding = 0;
  client->GetCurrentPadding(&padding);
  // Three unread periods add up to 3 * 480 = 1440 frames of padding, but GetBuffer below still
  // hands out one packet of 480.
  EXPECT_EQ(padding, 1440u);
  BYTE* data = nullptr;
  UINT32 frames = 0;
  DWORD flags = 0;
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
  EXPECT_EQ(frames, 480u);
  capture->ReleaseBuffer(frames);
  client->Stop();
  CloseHandle(event);
}

TEST_F(WasapiTest, ClientsOfAnUnpluggedEndpointAreInvalidated) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  com::ScopedComPtr<IMMDevice> device = Device(u"spk-stereo");
  com::ScopedComPtr<IAudioClient> client = Client(device.get());
  com::ScopedComPtr<IAudioCaptureClient> capture = StartLoopback(client.get(), event);
  AudioBus::Get().AdvanceClock(1);
  // One packet is still unread at this point. After the removal the capture client reports the
  // lost device instead of delivering it.
  ASSERT_TRUE(AudioBus::Get().RemoveEndpoint("spk-stereo"));
  AudioBus::Get().AdvanceClock(1);

  UINT32 frames = 0;
  BYTE* data = nullptr;
  DWORD flags = 0;
  EXPECT_EQ(capture->GetNextPacketSize(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr),
            AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_DEVICE_INVALIDATED);
  WAVEFORMATEX* mix = nullptr;
  EXPECT_EQ(client->GetMixFormat(&mix), AUDCLNT_E_DEVICE_INVALIDATED);
  // The device object outlives its endpoint and can still be asked for its state, but it activates
  // no new clients.
  DWORD state = 0;
  device->GetState(&state);
  EXPECT_EQ(state, DEVICE_STATE_NOTPRESENT);
  com::ScopedComPtr<IAudioClient> another;
  EXPECT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, another.ReceiveVoid()),
            AUDCLNT_E_DEVICE_INVALIDATED);
  // It is no longer the default, nor listed.
  IMMDevice* none = nullptr;
  EXPECT_EQ(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &none), E_NOTFOUND);
  com::ScopedComPtr<IMMDeviceCollection> devices;
  enumerator_->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.Receive());
  UINT count = 0;
  devices->GetCount(&count);
  EXPECT_EQ(count, 2u);
  CloseHandle(event);
}

TEST_F(WasapiTest, FormatsAndCallsOutOfTurnAreRefused) {
  com::ScopedComPtr<IAudioClient> client = Client(Device(u"spk-stereo").get());
  com::ScopedComPtr<IAudioCaptureClient> capture;
  EXPECT_EQ(client->GetService(IID_IAudioCaptureClient, capture.ReceiveVoid()),
            AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_INITIALIZED);

  std::vector<BYTE> format = AsPcm16(client.get());
  auto* pcm = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.data());
  const DWORD loopback = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
  // Another rate, a short extension, 24 bits, and exclusive mode are all refused.
  pcm->Format.nSamplesPerSec = 44100;
  // The byte rate is kept in step with the new sample rate, so the rate itself is the only reason
  // left for the refusal.
  pcm->Format.nAvgBytesPerSec = 44100 * 4;
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback, kFiveSeconds, 0,
                               &pcm->Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  format = AsPcm16(client.get());
  // Assigning to the vector may move its storage, so the pointer has to be taken again each time
  // the format is rebuilt.
  pcm = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.data());
  // The vector still holds the whole extension; the format merely claims 10 bytes instead of 22,
  // and that claim alone gets it refused.
  pcm->Format.cbSize = 10;
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback, kFiveSeconds, 0,
                               &pcm->Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  pcm->Format.cbSize = 22;
  pcm->Format.wBitsPerSample = 24;
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback, kFiveSeconds, 0,
                               &pcm->Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  format = AsPcm16(client.get());
  pcm = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.data());
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, loopback, kFiveSeconds, 0,
                               &pcm->Format, nullptr),
            AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
  // The refused attempts above leave the client uninitialized, so it can still be set up now.
  // Success is final: the same call once more is refused.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback, kFiveSeconds, 0, &pcm->Format,
                               nullptr),
            S_OK);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback, kFiveSeconds, 0, &pcm->Format,
                               nullptr),
            AUDCLNT_E_ALREADY_INITIALIZED);
  UINT32 buffer = 0;
  client->GetBufferSize(&buffer);
  EXPECT_EQ(buffer, 240000u);
  EXPECT_EQ(client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  com::ScopedComPtr<IAudioRenderClient> render;
  // A loopback stream offers only the capture service, even though it is opened on a render
  // endpoint.
  EXPECT_EQ(client->GetService(IID_IAudioRenderClient, render.ReceiveVoid()),
            AUDCLNT_E_WRONG_ENDPOINT_TYPE);

  com::ScopedComPtr<IAudioClient> player = Client(Device(u"spk-pcm").get());
  WAVEFORMATEX* mix = nullptr;
  player->GetMixFormat(&mix);
  EXPECT_EQ(player->SetEventHandle(nullptr), AUDCLNT_E_NOT_INITIALIZED);
  ASSERT_EQ(player->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, mix, nullptr), S_OK);
  CoTaskMemFree(mix);
  // The handle is made up and never signalled: a stream initialized without the event callback
  // flag refuses any event.
  EXPECT_EQ(player->SetEventHandle(reinterpret_cast<HANDLE>(0x1234)),
            AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED);
  player->GetBufferSize(&buffer);
  // The requested duration of 0 is raised to 2 * 480 = 960 frames.
  EXPECT_EQ(buffer, 960u);  // at least two periods
  ASSERT_EQ(player->GetService(IID_IAudioRenderClient, render.ReceiveVoid()), S_OK);
  BYTE* data = nullptr;
  // From here each call breaks one rule: a frame more than the buffer holds, a release with
  // nothing held, a second request while one is held, and a release of more than was requested.
  // The refused release keeps the 100 frames held.
  EXPECT_EQ(render->GetBuffer(961, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
  EXPECT_EQ(render->ReleaseBuffer(1, 0), AUDCLNT_E_OUT_OF_ORDER);
  ASSERT_EQ(render->GetBuffer(100, &data), S_OK);
  EXPECT_EQ(render->GetBuffer(100, &data), AUDCLNT_E_OUT_OF_ORDER);
  EXPECT_EQ(render->ReleaseBuffer(101, 0), AUDCLNT_E_INVALID_SIZE);
  // With the silent flag the frames count as silence, so the test need not write to the buffer.
  EXPECT_EQ(render->ReleaseBuffer(100, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
  ASSERT_EQ(player->Start(), S_OK);
  EXPECT_EQ(player->Start(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(player->Reset(), AUDCLNT_E_NOT_STOPPED);
  EXPECT_EQ(player->Stop(), S_OK);
  // Stopping a stopped stream is harmless and returns S_FALSE, which is also a success code.
  EXPECT_EQ(player->Stop(), S_FALSE);
}

TEST_F(WasapiTest, ALoopbackClientThatFallsBehindLosesOldPacketsAndIsToldSo) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  com::ScopedComPtr<IAudioClient> client = Client(Device(u"spk-stereo").get());
  // The shortest buffer: two periods.
  com::ScopedComPtr<IAudioCaptureClient> capture = StartLoopback(client.get(), event, 0);
  AudioBus::Get().AdvanceClock(5);
  UINT32 padding = 0;
  client->GetCurrentPadding(&padding);
  // Five periods bring 5 * 480 = 2400 frames, but the buffer holds 960. Only the two newest
  // packets remain, and the first one read carries the discontinuity flag.
  EXPECT_EQ(padding, 960u);
  BYTE* data = nullptr;
  UINT32 frames = 0;
  DWORD flags = 0;
  UINT64 position = 0;
  ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, &position, nullptr), S_OK);
  EXPECT_TRUE(flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
  // While a packet is held nothing moves under it; the new ones are lost instead.
  AudioBus::Get().AdvanceClock(3);
  // Reads through the old pointer after three more periods, which must not have reused the held
  // packet's memory.
  EXPECT_EQ(data[0], 0);
  capture->ReleaseBuffer(frames);
  client->Stop();
  CloseHandle(event);
}

TEST_F(WasapiTest, ConvertingRenderStreamsPlayAtTheEndpointsRate) {
  com::ScopedComPtr<IAudioClient> player = Client(Device(u"spk-stereo").get());
  // Consistent in itself: one channel of 16 bits is 2 bytes per frame, and 24000 * 2 = 48000 bytes
  // per second. It is refused at first only because it differs from the mix format and no
  // conversion was asked for.
  WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 24000, 48000, 2, 16, 0};
  EXPECT_EQ(player->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kFiveSeconds, 0, &mono, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  ASSERT_EQ(player->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM,
                               kFiveSeconds, 0, &mono, nullptr),
            S_OK);
  com::ScopedComPtr<IAudioRenderClient> render;
  player->GetService(IID_IAudioRenderClient, render.ReceiveVoid());
  BYTE* data = nullptr;
  ASSERT_EQ(render->GetBuffer(2400, &data), S_OK);
  // A quarter of full scale: 8192 / 32768 = 0.25.
  const int16_t quarter = 8192;
  for (int i = 0; i < 2400; ++i) std::memcpy(data + 2 * i, &quarter, 2);
  render->ReleaseBuffer(2400, 0);
  player->Start();
  // 24 kHz into 48 kHz: each 10 ms period takes 240 frames.
  AudioBus::Get().AdvanceClock(4);
  UINT32 padding = 0;
  player->GetCurrentPadding(&padding);
  // Padding is counted in the client's own frames, not the endpoint's: 2400 - 960 = 1440 remain.
  EXPECT_EQ(padding, 2400u - 4 * 240);
  player->Stop();
}

TEST_F(WasapiTest, TheRealTimeClockRunsWhileAStreamIsStarted) {
  // SetUp chose the manual clock, so it has to be switched off before the stream starts.
  AudioBus::Get().UseManualClock(false);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  com::ScopedComPtr<IAudioClient> client = Client(Device(u"spk-stereo").get());
  com::ScopedComPtr<IAudioCaptureClient> capture = StartLoopback(client.get(), event);
  // The two seconds are only an upper limit for a slow machine; a period normally takes 10 ms.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
  client->Stop();
  const uint64_t stopped_at = AudioBus::Get().Now();
  // Stopping the last stream stopped the clock thread with it: no period passes any more.
  WaitForSingleObject(event, 0);
  // The wait before this one drains a signal that may have been left over from before Stop. Only a
  // period that passed afterwards could end this one early.
  EXPECT_EQ(WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(AudioBus::Get().Now(), stopped_at);
  CloseHandle(event);
}

}  // namespace
}  // namespace wasapi
