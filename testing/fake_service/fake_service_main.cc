// A scripted stand-in for the service program, started by the plug-ins' launcher in tests.
//
//   fake_service --channel_id=<id>
//   FAKE_SERVICE_RECORD=<file>   where each event goes, as one JSON line (see record_file.h)
//   FAKE_SERVICE_SCRIPT=<file>   optional: {"steps": [...]}, played in order after connecting
//
// It records its start (argv, parent, the descriptors it holds, whether another service's
// window is still there), keeps the service's
// "tovani_signature" window, connects to the plug-in as the service does and records every
// message it receives with its decoded fields. Steps:
//   {"wait_for": "MSG_InitPlugin", "count": 2}  until that many messages of the name arrived
//                                               (count 1 when not given)
//   {"send": "MSG_UploadStatus", "fields": [1000, "text"]}
//   {"send_raw": "<hex bytes>"}                 written as they stand
//   {"close": true}                             closes its end of the channel
//   {"exit": 3}                                 ends at once with that code
//   {"stay": true}                              reads until the plug-in closes the channel,
//                                               then keeps running (a service slow to end)
//                                               until something ends it or its lifetime does
// A top-level "hello" of "none" connects without saying hello (an idle peer), "wrong_secret"
// says it with a secret one above the channel's. After the last step it reads on until the plug-in closes the channel, then exits 0. Every
// wait is bounded: the process ends itself after kLifetime.
#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process/command_line.h"
#include "ipc/ipc_channel.h"
#include "ipc/pickle.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/winstub/win32.h"
#include "testing/fake_service/catalog_json.h"
#include "testing/fake_service/record_file.h"
#include "testing/fake_service/service_wire.h"
#include "testing/peer_process/json_text.h"

namespace fake_service {
namespace {

constexpr auto kLifetime = std::chrono::seconds(60);
constexpr int kExitNoRecord = 2;
constexpr int kExitBadScript = 3;
constexpr int kExitTimedOut = 4;

using Clock = std::chrono::steady_clock;

Json::Value OpenDescriptors() {
  Json::Value fds(Json::arrayValue);
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = ::atoi(entry->d_name);
    if (fd != own) fds.append(fd);
  }
  ::closedir(dir);
  return fds;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

class FakeService {
 public:
  FakeService(RecordFile* record, const Clock::time_point deadline)
      : record_(record), deadline_(deadline) {}

  bool Connect(const std::string& channel_id, ServiceWire::Hello hello) {
    Json::Value line(Json::objectValue);
    line["ok"] = wire_.Connect(channel_id, hello);
    record_->Append("connect", line);
    return line["ok"].asBool();
  }

  // Reads until `count` messages named `name` (or the plug-in's "hello") have arrived; false
  // when the channel ended first or the lifetime ran out.
  bool WaitFor(const std::string& name, int count) {
    while (Seen(name) < count) {
      if (!ReadOnce()) return false;
    }
    return true;
  }

  // Reads until the plug-in closes its end.
  void Drain() {
    while (ReadOnce()) {
    }
  }

  bool Send(const Json::Value& step) {
    std::unique_ptr<IPC::Message> message =
        MessageFromJson(step["send"].asString(), step["fields"]);
    if (!message) return false;
    Json::Value line(Json::objectValue);
    line["name"] = step["send"];
    line["ok"] = wire_.Write(*message);
    record_->Append("sent", line);
    return true;
  }

  void SendRaw(const std::string& bytes) {
    Json::Value line(Json::objectValue);
    line["bytes"] = static_cast<Json::UInt64>(bytes.size());
    line["ok"] = wire_.WriteRaw(bytes);
    record_->Append("sent_raw", line);
  }

  void Close() {
    wire_.Close();
    record_->Append("closed", Json::Value());
  }

  bool timed_out() const { return Clock::now() >= deadline_; }
  Clock::time_point deadline() const { return deadline_; }

 private:
  int Seen(const std::string& name) const {
    int count = 0;
    for (const std::string& seen : seen_) count += seen == name;
    return count;
  }

  bool ReadOnce() {
    if (!wire_.connected()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry = {wire_.fd(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    std::vector<std::unique_ptr<IPC::Message>> messages;
    const bool open = wire_.Read(&messages);
    for (const auto& message : messages) Record(*message);
    if (!open) {
      record_->Append("eof", Json::Value());
      wire_.Close();
    }
    return open;
  }

  void Record(const IPC::Message& message) {
    if (!hello_seen_) {
      // The plug-in's first message is its hello: its process id.
      hello_seen_ = true;
      IPC::PickleIterator iter(message);
      int pid = 0;
      Json::Value line(Json::objectValue);
      line["type"] = message.type();
      line["peer"] = iter.ReadInt(&pid) ? pid : -1;
      line["payload_size"] = static_cast<Json::UInt64>(message.payload_size());
      record_->Append("hello", line);
      seen_.push_back("hello");
      return;
    }
    Json::Value line = MessageToJson(message);
    seen_.push_back(line["name"].isString() ? line["name"].asString() : "");
    record_->Append("message", line);
  }

  RecordFile* const record_;
  const Clock::time_point deadline_;
  ServiceWire wire_;
  bool hello_seen_ = false;
  std::vector<std::string> seen_;
};

int Run(int argc, char** argv) {
  const char* record_path = ::getenv("FAKE_SERVICE_RECORD");
  if (!record_path) return kExitNoRecord;
  // Before anything of ours is opened: what the launcher handed down.
  Json::Value start(Json::objectValue);
  start["fds"] = OpenDescriptors();
  RecordFile record(record_path);
  if (!record.is_open()) return kExitNoRecord;
  Json::Value args(Json::arrayValue);
  for (int i = 0; i < argc; ++i) args.append(argv[i]);
  start["argv"] = args;
  start["ppid"] = static_cast<int>(::getppid());
  // An earlier service still running would be found by its window.
  start["other_service"] =
      FindWindowExW(HWND_MESSAGE, nullptr, u"tovani_signature", nullptr) != nullptr;
  record.Append("start", start);

  // The window every running service keeps, by which a plug-in finds and ends it.
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.lpszClassName = u"tovani_signature";
  RegisterClassExW(&window_class);
  HWND signature = CreateWindowExW(0, u"tovani_signature", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, nullptr, nullptr);
  record.Append(signature ? "window" : "no_window", Json::Value());

  Json::Value steps(Json::arrayValue);
  ServiceWire::Hello hello = ServiceWire::Hello::kRight;
  if (const char* script_path = ::getenv("FAKE_SERVICE_SCRIPT")) {
    std::ifstream file(script_path);
    std::stringstream text;
    text << file.rdbuf();
    auto script = sorvetil::peer_process::ParseJson(text.str());
    if (!script || !(*script)["steps"].isArray()) {
      record.Append("bad_script", Json::Value());
      return kExitBadScript;
    }
    steps = (*script)["steps"];
    const std::string hello_mode = (*script)["hello"].asString();
    if (hello_mode == "none") hello = ServiceWire::Hello::kNone;
    if (hello_mode == "wrong_secret") hello = ServiceWire::Hello::kWrongSecret;
  }

  base::CommandLine command_line(argc, argv);
  FakeService service(&record, Clock::now() + kLifetime);
  if (!service.Connect(command_line.GetSwitchValueASCII("channel_id"), hello)) return 0;
  for (const Json::Value& step : steps) {
    if (step.isMember("wait_for")) {
      if (!service.WaitFor(step["wait_for"].asString(), step.get("count", 1).asInt()))
        return service.timed_out() ? kExitTimedOut : 0;
    } else if (step.isMember("send")) {
      if (!service.Send(step)) {
        record.Append("bad_step", step);
        return kExitBadScript;
      }
    } else if (step.isMember("send_raw")) {
      service.SendRaw(FromHex(step["send_raw"].asString()));
    } else if (step.isMember("close")) {
      service.Close();
    } else if (step.isMember("stay")) {
      service.Drain();
      record.Append("staying", Json::Value());
      std::this_thread::sleep_until(service.deadline());
      return kExitTimedOut;
    } else if (step.isMember("exit")) {
      record.Append("exit", step);
      return step["exit"].asInt();
    } else {
      record.Append("bad_step", step);
      return kExitBadScript;
    }
  }
  service.Drain();
  return service.timed_out() ? kExitTimedOut : 0;
}

}  // namespace
}  // namespace fake_service

int main(int argc, char** argv) { return fake_service::Run(argc, argv); }
