// The fixtures of this folder's tests: the fake service as the started service, and the
// launcher as a page drives it.
#ifndef TESTING_BROWSER_HOST_LAUNCHER_FIXTURE_H_
#define TESTING_BROWSER_HOST_LAUNCHER_FIXTURE_H_

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "ipc/ipc_message.h"
#include "platform/winstub/win32.h"
#include "plugins/launcher/launch_context_impl.h"
#include "plugins/launcher/plugin_module.h"
#include "plugins/launcher/test/app_paths_for_testing.h"
#include "testing/browser_host/browser_host.h"
#include "testing/browser_host/recording_delegate.h"
#include "testing/peer_process/json_text.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace browser_host {

using Lines = std::vector<Json::Value>;

// What a host's surface holds before a paint: every pixel the view leaves alone keeps it.
inline constexpr uint8_t kMarker[3] = {255, 0, 255};

// Json arrays written out, for building expected fields.
inline Json::Value List() { return Json::Value(Json::arrayValue); }
template <class First, class... Rest>
Json::Value List(First first, Rest... rest) {
  Json::Value list = List(rest...);
  Json::Value all(Json::arrayValue);
  all.append(Json::Value(first));
  for (const Json::Value& v : list) all.append(v);
  return all;
}

inline Json::Value Device(const char* id, const char* name, bool flag) {
  Json::Value device(Json::objectValue);
  device["id"] = id;
  device["name"] = name;
  device["flag"] = flag;
  return device;
}

// "MSG_Volume [0.5]": a received message as one comparable text.
inline std::string Wire(const std::string& name, const Json::Value& fields) {
  return name + " " + sorvetil::peer_process::ToJson(fields);
}
inline std::string Wire(const Json::Value& line) {
  return Wire(line["name"].isString() ? line["name"].asString() : "?", line["fields"]);
}

// The first `keep` bytes of a message as hex, for a send_raw step.
inline std::string Hex(const IPC::Message& message, size_t keep) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < keep && i < message.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(message.data()[i]);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Steps of the fake service's script.
inline Json::Value Step(const char* kind, const Json::Value& value) {
  Json::Value step(Json::objectValue);
  step[kind] = value;
  return step;
}
inline Json::Value Send(const char* name, const Json::Value& fields) {
  Json::Value step = Step("send", name);
  step["fields"] = fields;
  return step;
}
inline Json::Value WaitFor(const char* name, int count = 1) {
  Json::Value step = Step("wait_for", name);
  step["count"] = count;
  return step;
}

// A raw picture file of B, G, R rows, as the service's section holds it; its path.
inline std::string WriteSolidFrame(const std::string& path, int width, int height, uint8_t red,
                                   uint8_t green, uint8_t blue) {
  std::string bytes;
  for (int i = 0; i < width * height; ++i) {
    bytes += static_cast<char>(blue);
    bytes += static_cast<char>(green);
    bytes += static_cast<char>(red);
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The descriptor field of a MSG_Render step: a sealed memfd holding the file's bytes.
inline Json::Value Section(const std::string& file, bool sealed = true,
                           int64_t section_size = -1) {
  Json::Value section(Json::objectValue);
  section["file"] = file;
  section["sealed"] = sealed;
  if (section_size >= 0) section["section_size"] = Json::Int64(section_size);
  return section;
}
inline Json::Value Render(const Json::Value& section, int64_t size, int width, int height) {
  return Send("MSG_Render", List(section, Json::Int64(size), List(width, height)));
}

// Keeps a plug-in module loaded for the rest of the test program, whatever the tests unload.
// A real unload drops the module's base-kit singletons that are never freed (by design: other
// threads may still use them while a process ends), and the leak checker would count those of
// every test; only the test that is about unloading unloads (in a process of its own).
inline void KeepModuleLoaded(const std::string& path) {
  static std::set<std::string>* const kept = new std::set<std::string>;
  if (kept->insert(path).second) dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// A browser host's UI thread, per-test service folders and App Paths naming the fake
// service, whose record and script live in the test's folders.
class FakeServiceFixture : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kWait{10000};

  FakeServiceFixture()
      : record_path_(folders_.runtime() + "-record.jsonl"),
        script_path_(folders_.runtime() + "-script.json") {
    ::setenv("FAKE_SERVICE_RECORD", record_path_.c_str(), 1);
    ::setenv("FAKE_SERVICE_SCRIPT", script_path_.c_str(), 1);
    SetScript(List());
    SetServicePath(FAKE_SERVICE_PROGRAM);
    host_ = std::make_unique<BrowserHost>();
  }

  ~FakeServiceFixture() override {
    host_.reset();
    ::unsetenv("FAKE_SERVICE_RECORD");
    ::unsetenv("FAKE_SERVICE_SCRIPT");
    ::unlink(record_path_.c_str());
    ::unlink(script_path_.c_str());
  }

  // The App Paths value the launcher reads; an empty text removes the key.
  static void SetServicePath(const std::string& path) { launcher::SetServicePathForTesting(path); }

  // What the next fake service plays: {"steps": steps}, and "hello" when given.
  void SetScript(const Json::Value& steps, const std::string& hello = "") {
    Json::Value script(Json::objectValue);
    script["steps"] = steps;
    if (!hello.empty()) script["hello"] = hello;
    std::ofstream(script_path_) << sorvetil::peer_process::ToJson(script);
  }

  Lines Record() const {
    Lines lines;
    std::ifstream in(record_path_);
    std::string line;
    while (std::getline(in, line)) {
      if (auto json = sorvetil::peer_process::ParseJson(line)) lines.push_back(*json);
    }
    return lines;
  }
  static Lines Events(const Lines& lines, const std::string& event) {
    Lines found;
    for (const Json::Value& line : lines) {
      if (line["event"].asString() == event) found.push_back(line);
    }
    return found;
  }
  Lines Starts() const { return Events(Record(), "start"); }
  // The messages the fake services received, as Wire texts, in order.
  std::vector<std::string> Received() const {
    std::vector<std::string> texts;
    for (const Json::Value& line : Events(Record(), "message")) texts.push_back(Wire(line));
    return texts;
  }

  // Until `done` holds for the record; false after kWait. The fake services are processes of
  // their own, so there is nothing to wait on but their record.
  bool WaitForRecord(const std::function<bool(const Lines&)>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(Record())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Until `done` holds; false after kWait. For what other threads of this process record.
  static bool PollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool WaitForEvents(const std::string& event, size_t count) const {
    return WaitForRecord([&](const Lines& lines) { return Events(lines, event).size() >= count; });
  }
  bool WaitForReceived(size_t count) const { return WaitForEvents("message", count); }

  service_harness::ScopedServiceFolders folders_;
  const std::string record_path_;
  const std::string script_path_;
  std::unique_ptr<BrowserHost> host_;
};

// The launcher as a page drives it: the plug-in module loaded on the UI thread and one
// launcher context with a recording delegate.
class LauncherFixture : public FakeServiceFixture {
 protected:
  LauncherFixture() {
    delegate_ = std::make_unique<RecordingDelegate>(host_->ui_thread_id());
    host_->RunOnUI([this] {
      module_ = std::make_unique<launcher::PluginModule>();
      context_ = std::make_unique<launcher::LaunchContextImpl>(delegate_.get());
      context_->SetSleeperForTesting([this](base::TimeDelta wait) {
        slept_.push_back(wait.InMilliseconds());
        if (on_sleep_) on_sleep_();
      });
    });
  }

  ~LauncherFixture() override {
    host_->RunOnUI([this] {
      context_.reset();
      module_.reset();
    });
  }

  void Launch(const std::string& uid = "123", const std::string& room = "7",
              const std::string& command = "") {
    host_->RunOnUI([&] { EXPECT_TRUE(context_->Launch({uid, room, command})); });
  }
  // Runs `call` with the context on the UI thread, as one page script task.
  void Page(const std::function<void(launcher::LaunchContextImpl*)>& call) {
    host_->RunOnUI([&] { call(context_.get()); });
  }

  std::unique_ptr<RecordingDelegate> delegate_;
  std::unique_ptr<launcher::PluginModule> module_;          // The UI thread only.
  std::unique_ptr<launcher::LaunchContextImpl> context_;    // The UI thread only.
  std::vector<int64_t> slept_;                              // The UI thread only.
  std::function<void()> on_sleep_;                          // The UI thread only.
};

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_LAUNCHER_FIXTURE_H_
