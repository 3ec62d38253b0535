// Services started while the running one ends, one after another, as pages in a hurry start
// them: a service for the next page starts, and the page of the running service goes 0-2 ms
// after the new one began to look for a running service. Either the ending service took the
// new channel before it ended, or the new service serves it itself; the page is served either
// way, and one service at a time owns the single-instance window. Run it beside
// `stress-ng --cpu N` with --gtest_repeat for more rounds.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/winstub/window_finder.h"
#include "platform/winstub/window_socket_name.h"
#include "testing/service_harness/plugin_channel_peer.h"
#include "testing/service_harness/scoped_service_folders.h"
#include "testing/service_harness/service_process.h"

namespace service_harness {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kRounds = 100;
// The page goes this long after the new service logged its start, which it does right before
// it looks for a running service: round by round 0, 0.1, ... 2 ms. The new service looks a
// little later, by as much as its locale set-up and the machine's load take, so the page goes
// sometimes before, sometimes while and sometimes after the new service hands its channel over.
constexpr int kGapSteps = 21;
constexpr std::chrono::microseconds kGapStep{100};
// What a service logs right before it looks for a running service.
constexpr char kStartLine[] = "Start Command Line:";
// What a new service logs when the service it found went before it answered.
constexpr char kServesItself[] = "ended before it took the channel";

// Reads what the services append to their log, from where it last stopped.
class LogFollower {
 public:
  explicit LogFollower(std::string path) : path_(std::move(path)) {}

  // From now on: what was written before is not looked at.
  void SkipToEnd() {
    std::ifstream file(path_, std::ios::binary | std::ios::ate);
    offset_ = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    unread_.clear();
  }
  // Waits until `text` is appended; polled finely, as what follows it is timed from it.
  bool WaitFor(const std::string& text, milliseconds wait) {
    const auto give_up = steady_clock::now() + wait;
    for (;;) {
      ReadMore();
      const size_t at = unread_.find(text);
      if (at != std::string::npos) {
        unread_.erase(0, at + text.size());
        return true;
      }
      // Only a tail that may begin the text is kept.
      if (unread_.size() >= text.size()) unread_.erase(0, unread_.size() - text.size() + 1);
      if (steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

 private:
  void ReadMore() {
    std::ifstream file(path_, std::ios::binary);
    if (!file || !file.seekg(offset_)) return;
    std::string more((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    offset_ += static_cast<std::streamoff>(more.size());
    unread_ += more;
  }

  const std::string path_;
  std::streamoff offset_ = 0;
  std::string unread_;
};

class HandOverRaceTest : public ::testing::Test {
 protected:
  std::unique_ptr<ServiceProcess> Start(const PluginChannelPeer& page) {
    auto service = std::make_unique<ServiceProcess>(
        TOVANI_PROGRAM, std::vector<std::string>{"--channel_id=" + page.channel_id()},
        std::map<std::string, std::string>{
            {"SORVETIL_REPORT_LOG", folders_.app_data() + "/report.jsonl"}});
    EXPECT_TRUE(service->started());
    return service;
  }

  // The processes whose single-instance window is live now.
  std::vector<pid_t> InstancePids() const {
    std::vector<pid_t> pids;
    for (const std::string& file : winstub::ListWindowSockets(
             folders_.runtime(), true,
             winstub::WindowSocketName::EncodeClass("tovani_message_window"))) {
      const winstub::WindowProbe probe = winstub::ProbeWindowSocket(folders_.runtime(), file);
      if (probe.state == winstub::WindowProbe::State::kLive) pids.push_back(probe.pid);
    }
    return pids;
  }

  ScopedServiceFolders folders_;
};

// Whether `page` is served: a service said its hello (with the page's secret) and answers
// MSG_InitPlugin with the device lists. False as soon as none of `services` is left that
// could still do it.
bool Served(PluginChannelPeer* page, const std::vector<ServiceProcess*>& services) {
  const auto give_up = steady_clock::now() + kServiceWait;
  for (;;) {
    if (page->WaitForConnected(milliseconds(20))) break;
    bool any_running = false;
    for (ServiceProcess* service : services) any_running |= service->running();
    // One that connected just before it was seen gone has still connected.
    if (!any_running || steady_clock::now() >= give_up)
      return page->WaitForConnected(milliseconds(0));
  }
  page->Send(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, 5, 9, "{}", 640, 480));
  while (auto message = page->WaitForMessage(kServiceWait)) {
    if (message->type() == MSG_DevicesV2::ID) return true;
  }
  return false;
}

TEST_F(HandOverRaceTest, AServiceStartedAsTheRunningOneEndsLeavesNoPageUnserved) {
  auto page = std::make_unique<PluginChannelPeer>();
  ASSERT_TRUE(page->listening());
  std::unique_ptr<ServiceProcess> running = Start(*page);
  ASSERT_TRUE(Served(page.get(), {running.get()}));

  LogFollower log(folders_.log_path());
  int taken_by_the_ending_one = 0;
  int served_by_the_new_one = 0;
  int lost = 0;
  const auto began = steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto next_page = std::make_unique<PluginChannelPeer>();
    ASSERT_TRUE(next_page->listening());
    log.SkipToEnd();
    std::unique_ptr<ServiceProcess> started = Start(*next_page);
    ASSERT_TRUE(log.WaitFor(kStartLine, kServiceWait));
    // The stimulus, not a wait for anything: the page goes this long after the start line.
    std::this_thread::sleep_until(steady_clock::now() + (round % kGapSteps) * kGapStep);
    page->Close();

    std::unique_ptr<ServiceProcess> ended;
    if (Served(next_page.get(), {running.get(), started.get()})) {
      const pid_t server = next_page->peer_pid();
      if (server == running->pid()) {
        ++taken_by_the_ending_one;
        ended = std::move(started);
      } else {
        ASSERT_EQ(server, started->pid());
        ++served_by_the_new_one;
        ended = std::move(running);
        running = std::move(started);
      }
      // One service owns the window, the one that serves the page.
      EXPECT_EQ(InstancePids(), std::vector<pid_t>{server});
    } else {
      ++lost;
      ADD_FAILURE() << "the page was left without a service";
      // A service of its own for the page, so the rounds go on.
      ended = std::move(started);
      EXPECT_EQ(running->WaitForExit(kServiceWait), 0);
      running = Start(*next_page);
      ASSERT_TRUE(Served(next_page.get(), {running.get()}));
    }
    // The one that does not serve ends by itself, normally.
    EXPECT_EQ(ended->WaitForExit(kServiceWait), 0);
    EXPECT_FALSE(ended->exited_by_signal());
    page = std::move(next_page);
  }
  const auto seconds =
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - began).count() / 1000.0;
  std::cout << kRounds << " starts in " << seconds << " s: " << taken_by_the_ending_one
            << " taken over by the ending service, " << served_by_the_new_one
            << " served by the new one (of them "
            << CountOccurrences(ReadFile(folders_.log_path()), kServesItself)
            << " after the ending one went unanswered), " << lost
            << " pages left without a service\n";
  EXPECT_EQ(lost, 0);

  page->Close();
  EXPECT_EQ(running->WaitForExit(kServiceWait), 0);
  EXPECT_TRUE(InstancePids().empty());
}

}  // namespace
}  // namespace service_harness
