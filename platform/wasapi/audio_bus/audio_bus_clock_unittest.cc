// The bus's real-time clock after its thread was held up (a period's callbacks run on it, as
// an event-driven client's do): it runs the periods it owes, so the bus time and what a
// loopback stream captured keep pace with the time that passed; of a stall longer than the
// second it catches up, the rest is skipped and the stream sees the gap.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/wasapi/audio_bus/audio_bus.h"

namespace audio_bus {
namespace {

using std::chrono::milliseconds;

TEST(AudioBusClockTest, AHeldUpClockCatchesUpToASecondAndSkipsTheRest) {
  struct Case {
    const char* name;
    milliseconds stall;
    bool gap;
  };
  const Case cases[] = {{"held up 300 ms", milliseconds(300), false},
                        {"held up 1.6 s", milliseconds(1600), true}};
  const StreamFormat format;  // float stereo at 48 kHz
  AudioBus& bus = AudioBus::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto endpoint = bus.AddEndpoint("clock-test", std::string("Clock Test"), format, true);
    auto loopback = endpoint->OpenLoopbackStream(format, format.period_frames() * 100 * 20);
    ASSERT_TRUE(loopback);
    std::atomic<int> packets{0};
    std::atomic<bool> held_up{false};
    loopback->SetPacketCallback([&] {
      if (++packets == 20) {
        std::this_thread::sleep_for(c.stall);
        held_up.store(true);
      }
    });
    const auto started = std::chrono::steady_clock::now();
    const uint64_t bus_started = bus.Now();
    loopback->SetStarted(true);
    // Behind the time that passed, in milliseconds: the clock thread's first period is due
    // 10 ms after its start, and a loaded machine wakes it late now and then.
    auto behind_ms = [&] {
      const uint64_t bus_ms = (bus.Now() - bus_started) / 10000;
      const auto passed_ms = std::chrono::duration_cast<milliseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
      return passed_ms - static_cast<int64_t>(bus_ms);
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held_up.load() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(milliseconds(5));
    ASSERT_TRUE(held_up.load());
    int64_t behind = behind_ms();
    while (behind > 50 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(milliseconds(2));
      behind = behind_ms();
    }
    EXPECT_LE(behind, 50) << "the bus time stayed behind";
    loopback->SetStarted(false);

    // What the stream captured: one packet a period, each where the last one ended, but one
    // after the skipped periods of a long stall, marked.
    std::vector<LoopbackPacket> captured;
    while (const LoopbackPacket* packet = loopback->HoldPacket()) {
      captured.push_back(*packet);
      loopback->ReleasePacket();
    }
    ASSERT_GT(captured.size(), 20u);
    int gaps = 0;
    for (size_t i = 1; i < captured.size(); ++i) {
      const uint64_t expected = captured[i - 1].position + captured[i - 1].frames;
      EXPECT_EQ(captured[i].discontinuity, captured[i].position != expected) << i;
      if (captured[i].position == expected) continue;
      ++gaps;
      // More than the stall past the second held, never the time before it.
      const uint64_t skipped_ms = (captured[i].position - expected) * 1000 / 48000;
      EXPECT_GE(skipped_ms, static_cast<uint64_t>(c.stall.count()) - 1000 - 20) << i;
      EXPECT_LT(skipped_ms, static_cast<uint64_t>(c.stall.count())) << i;
    }
    EXPECT_EQ(gaps, c.gap ? 1 : 0);
    bus.RemoveEndpoint("clock-test");
  }
}

}  // namespace
}  // namespace audio_bus
