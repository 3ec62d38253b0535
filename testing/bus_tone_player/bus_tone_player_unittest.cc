// A 1 kHz tone played into each kind of endpoint and read back from the bus through Core
// Audio's loopback capture, judged by sox.
#include "testing/bus_tone_player/bus_tone_player.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/com/class_registry.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/task_memory.h"
#include "platform/wasapi/audio_bus/audio_bus.h"
#include "platform/wasapi/wasapi_classes.h"
#include "platform/winstub/sync_api.h"
#include "testing/media_tools/outside_tool.h"

namespace sorvetil::testing_tools {
namespace {

class BusTonePlayerTest : public testing::Test {
 protected:
  void TearDown() override {
    audio_bus::AudioBus::Get().RemoveAllEndpoints();
    audio_bus::AudioBus::Get().UseManualClock(false);
  }

  // A started loopback capture of the default endpoint, in 16-bit PCM.
  com::ScopedComPtr<IAudioCaptureClient> StartLoopback(WAVEFORMATEX* format) {
    com::ScopedComPtr<IMMDeviceEnumerator> devices;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                               IID_IMMDeviceEnumerator, devices.ReceiveVoid()),
              S_OK);
    com::ScopedComPtr<IMMDevice> device;
    devices->GetDefaultAudioEndpoint(eRender, eConsole, device.Receive());
    device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, loopback_.ReceiveVoid());
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->wBitsPerSample = 16;
    format->cbSize = 0;
    format->nBlockAlign = static_cast<WORD>(format->nChannels * 2);
    format->nAvgBytesPerSec = format->nBlockAlign * format->nSamplesPerSec;
    EXPECT_EQ(loopback_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK,
                                    50000000, 0, format, nullptr),
              S_OK);
    com::ScopedComPtr<IAudioCaptureClient> capture;
    loopback_->GetService(IID_IAudioCaptureClient, capture.ReceiveVoid());
    EXPECT_EQ(loopback_->Start(), S_OK);
    return capture;
  }

  // Every frame captured so far, appended to `samples`.
  static void Drain(IAudioCaptureClient* capture, int channels, std::vector<int16_t>* samples) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    while (capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr) == S_OK) {
      const size_t at = samples->size();
      samples->resize(at + frames * static_cast<size_t>(channels));
      std::memcpy(&(*samples)[at], data, frames * channels * 2);
      capture->ReleaseBuffer(frames);
    }
  }

  // sox's rough frequency of the first channel of the samples.
  static int SoxFrequency(const std::vector<int16_t>& samples, int rate, int channels) {
    const std::string raw =
        ::testing::TempDir() + "bus_tone_" + std::to_string(getpid()) + ".raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 2));
    int status = -1;
    const std::string stat = media_tools::RunCapture(
        "timeout 60 sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c " +
            std::to_string(channels) + " '" + raw + "' -n remix 1 stat 2>&1",
        &status);
    std::remove(raw.c_str());
    EXPECT_EQ(status, 0) << stat;
    const size_t at = stat.find("Rough   frequency:");
    if (at == std::string::npos) {
      ADD_FAILURE() << stat;
      return 0;
    }
    return std::stoi(stat.substr(at + 18));
  }

  com::ScopedCOMInitializer apartment_;
  com::ScopedComPtr<IAudioClient> loopback_;
};

TEST_F(BusTonePlayerTest, AToneReadBackFromEveryKindOfEndpointIsOneKilohertz) {
  struct Case {
    int channels, rate;
    dshow::SampleFormatScript format;
    bool extensible;
  };
  const Case cases[] = {{2, 48000, dshow::SampleFormatScript::kFloat, true},
                        {6, 48000, dshow::SampleFormatScript::kFloat, true},
                        {2, 44100, dshow::SampleFormatScript::kPcm16, false}};
  audio_bus::AudioBus::Get().UseManualClock(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    dshow::DeviceScript script;
    script.speakers.emplace_back();
    script.speakers[0].id = "tone-speaker";
    script.speakers[0].channels = c.channels;
    script.speakers[0].sample_rate = c.rate;
    script.speakers[0].format = c.format;
    script.speakers[0].extensible = c.extensible;
    script.default_speaker = "tone-speaker";
    wasapi::InstallEndpoints(script);

    std::unique_ptr<BusTonePlayer> player = BusTonePlayer::Create("", 1000, 0.5);
    ASSERT_TRUE(player);
    WAVEFORMATEX format = player->format();
    com::ScopedComPtr<IAudioCaptureClient> capture = StartLoopback(&format);
    std::vector<int16_t> heard;
    for (int period = 0; period < 200; ++period) {
      ASSERT_TRUE(player->Fill(30));
      audio_bus::AudioBus::Get().AdvanceClock(1);
      Drain(capture.get(), c.channels, &heard);
    }
    EXPECT_EQ(heard.size(), static_cast<size_t>(c.rate) * 2 * c.channels);
    EXPECT_NEAR(SoxFrequency(heard, c.rate, c.channels), 1000, 10);
    loopback_->Stop();
    loopback_.Release();
  }
}

TEST_F(BusTonePlayerTest, ItsOwnThreadKeepsTheToneGoingInRealTime) {
  dshow::DeviceScript script = dshow::DefaultDeviceScript();
  wasapi::InstallEndpoints(script);
  std::unique_ptr<BusTonePlayer> player = BusTonePlayer::Create("", 1000, 0.5);
  ASSERT_TRUE(player);
  WAVEFORMATEX format = player->format();
  // The thread feeds the tone before anything listens: the player plays from its start with
  // only its opening fill, which a slow loopback start would otherwise hear run out.
  player->StartThread(200);
  com::ScopedComPtr<IAudioCaptureClient> capture = StartLoopback(&format);
  std::vector<int16_t> heard;
  // The silence before the player's first fill, however late its thread starts, is no gap.
  auto first_sound = [&heard] {
    size_t at = 0;
    while (at < heard.size() && heard[at] == 0) ++at;
    return at - at % 2;
  };
  // A second of sound, gathered as it comes.
  for (int i = 0; i < 500 && heard.size() < first_sound() + 96000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Drain(capture.get(), 2, &heard);
  }
  player->Stop();
  const size_t first = first_sound();
  ASSERT_GE(heard.size(), first + 96000);
  const std::vector<int16_t> steady(heard.begin() + first, heard.begin() + first + 96000);
  // No gaps: the tone crosses zero now and then, but never rests there for two samples.
  size_t longest_rest = 0, rest = 0;
  for (size_t i = 0; i < steady.size(); i += 2) {
    rest = steady[i] == 0 ? rest + 1 : 0;
    longest_rest = std::max(longest_rest, rest);
  }
  EXPECT_LE(longest_rest, 1u);
  EXPECT_NEAR(SoxFrequency(steady, 48000, 2), 1000, 10);
}

}  // namespace
}  // namespace sorvetil::testing_tools
