// The outside engine's player heard on the virtual audio bus: the sink on its own, then a
// 1 kHz AAC stream played through libcindral.so's exported functions into a bus endpoint and
// read back by a loopback stream of the test's own, which sox judges.
#include "platform/cindral/bus_audio_sink.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sessions/superlogic/rtp_enc.h"
#include "platform/cindral/audio_output_choice.h"
#include "platform/cindral/cindral_api.h"
#include "platform/cindral/cindral_test_support.h"
#include "platform/cindral/wav_audio_sink.h"
#include "platform/wasapi/audio_bus/audio_bus.h"
#include "testing/media_tools/elementary_stream.h"

namespace cindral {
namespace {

using audio_bus::AudioBus;
using testing_support::ReadFileBytes;
using testing_support::RunCapture;

constexpr audio_bus::StreamFormat kMix{48000, 2, audio_bus::SampleType::kFloat32};
constexpr audio_bus::StreamFormat kCapture{48000, 2, audio_bus::SampleType::kInt16};

class BusAudioSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_ = AudioBus::Get().AddEndpoint("bus-test-speaker", std::string("Speaker"), kMix, true);
    AudioBus::Get().SetDefaultEndpoint("bus-test-speaker");
  }
  void TearDown() override {
    AudioBus::Get().RemoveAllEndpoints();
    AudioBus::Get().UseManualClock(false);
  }

  // All samples of the loopback's packets so far.
  static void Drain(audio_bus::LoopbackStream* loopback, std::vector<int16_t>* samples) {
    while (const audio_bus::LoopbackPacket* packet = loopback->HoldPacket()) {
      const size_t at = samples->size();
      samples->resize(at + packet->data.size() / 2);
      std::memcpy(&(*samples)[at], packet->data.data(), packet->data.size());
      loopback->ReleasePacket();
    }
  }

  std::shared_ptr<audio_bus::Endpoint> endpoint_;
};

TEST_F(BusAudioSinkTest, WhatTheSinkWritesTheLoopbackHears) {
  AudioBus::Get().UseManualClock(true);
  auto loopback = endpoint_->OpenLoopbackStream(kCapture, 48000);
  loopback->SetStarted(true);
  BusAudioSink sink("bus-test-speaker");
  EXPECT_FALSE(sink.Open(0, 2));
  EXPECT_FALSE(sink.Open(48000, 9));
  ASSERT_TRUE(sink.Open(48000, 2));
  std::vector<int16_t> written(960);
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<int16_t>(i * 30 - 14000);
  sink.Write(written.data(), 480);
  AudioBus::Get().AdvanceClock(1);
  std::vector<int16_t> heard;
  Drain(loopback.get(), &heard);
  EXPECT_EQ(heard, written);

  // A flood larger than the stream is cut at its size; nothing is written past it.
  std::vector<int16_t> flood(2 * 48000 * (BusAudioSink::kBufferSeconds + 1), 1000);
  sink.Write(flood.data(), flood.size() / 2);
  AudioBus::Get().RemoveEndpoint("bus-test-speaker");
  sink.Write(written.data(), 480);  // the endpoint is gone: dropped
  EXPECT_FALSE(BusAudioSink("bus-test-speaker").Open(48000, 2));
  loopback->SetStarted(false);
}

TEST_F(BusAudioSinkTest, OutputChoiceOffersTheBusEndpointsAndNeverTheFileByAPageName) {
  const std::vector<std::string> outputs = ListAudioOutputs();
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "bus-test-speaker"), outputs.end());
  EXPECT_NE(dynamic_cast<BusAudioSink*>(CreateAudioSink("bus-test-speaker").get()), nullptr);
  EXPECT_NE(dynamic_cast<NullAudioSink*>(CreateAudioSink("no such speaker").get()), nullptr);
}

// A 1 kHz tone as RTP packets of AAC frames, as the engine packetizes them.
std::vector<std::vector<uint8_t>> ToneAsAacPackets(const std::string& dir) {
  const std::string aac = dir + "/tone.aac";
  int status = -1;
  RunCapture("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=1000:sample_rate=48000 "
             "-t 1.5 -ac 2 -c:a aac -b:a 128k -f adts '" + aac + "'",
             &status);
  EXPECT_EQ(status, 0);
  std::vector<std::vector<uint8_t>> packets;
  ostrel::ResetRtpEncForTesting();
  const auto frames = sorvetil::media_tools::AdtsPayloads(ReadFileBytes(aac));
  for (size_t i = 0; i < frames.size(); ++i) {
    std::vector<uint8_t> packet(frames[i].size() + ostrel::kAacRtpHeaderSize);
    const int length = Package_AAC_RTP(0x7001, frames[i].data(),
                                       static_cast<int>(frames[i].size()), packet.data(),
                                       static_cast<uint32_t>(1000 + 21 * i), 97, 2048);
    packet.resize(static_cast<size_t>(length));
    packets.push_back(std::move(packet));
  }
  ostrel::ResetRtpEncForTesting();
  return packets;
}

TEST_F(BusAudioSinkTest, APlayerOfTheEngineLibraryIsHeardByTheLoopback) {
  const std::string dir = ::testing::TempDir();
  const auto packets = ToneAsAacPackets(dir);
  ASSERT_GT(packets.size(), 60u);
  // The bus's clock runs in real time here, as it does in the service.
  auto loopback = endpoint_->OpenLoopbackStream(kCapture, 48000 * 5);
  loopback->SetStarted(true);
  ASSERT_EQ(cdrtcSetAudioDev("bus-test-speaker"), 0);
  cdrtcInit();
  int audio = -1, video = -1;
  int user = 0;
  ASSERT_EQ(cdrtcStartPlayer(0, 60000, "", 0, 0, 0, &audio, &video, &user, 1), 0);
  for (const auto& packet : packets)
    ASSERT_EQ(cdrtcSetRtpData(packet.data(), static_cast<int>(packet.size()), audio), 0);

  // The sound plays out at the bus's pace: about 1.5 s of it.
  std::vector<int16_t> heard;
  size_t loud = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (loud < 48000 * 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Drain(loopback.get(), &heard);
    loud = static_cast<size_t>(
        std::count_if(heard.begin(), heard.end(), [](int16_t s) { return std::abs(s) > 1000; }));
  }
  EXPECT_EQ(cdrtcStopPlayer(audio, video), 0);
  cdrtcSetAudioDev("");
  loopback->SetStarted(false);
  ASSERT_GE(loud, 48000u * 2);

  // One channel of the heard sound (sox's estimate is for one), leading silence and the
  // encoder's ramp left out, as a WAV for sox.
  auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return std::abs(s) > 1000; });
  const size_t start = static_cast<size_t>(first - heard.begin()) / 2 * 2 + 2 * 4800;
  ASSERT_GT(heard.size(), start + 2 * 48000);
  const std::string wav = dir + "/heard_" + std::to_string(getpid()) + ".wav";
  {
    std::vector<int16_t> left(48000);
    for (size_t i = 0; i < left.size(); ++i) left[i] = heard[start + 2 * i];
    WavAudioSink writer(wav);
    ASSERT_TRUE(writer.Open(48000, 1));
    writer.Write(left.data(), left.size());
  }
  int status = -1;
  const std::string stat = RunCapture("sox '" + wav + "' -n stat 2>&1", &status);
  std::remove(wav.c_str());
  ASSERT_EQ(status, 0) << stat;
  const size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  const int frequency = std::stoi(stat.substr(at + 18));
  EXPECT_NEAR(frequency, 1000, 10) << stat;
}

}  // namespace
}  // namespace cindral
