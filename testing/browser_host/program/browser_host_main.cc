// browser_host: plays a browser for one plug-in module and a page, with a script of the
// page's calls, and prints what happened as JSON lines, each as it happens: each call's result,
// each event the plug-in raised with its "name" (NPAPI: the page-script call it asked for, with
// its target and the script a browser runs from it; ActiveX: every sink Invoke with its DISPID,
// argument types and values), the saved paints, "destroyed" when the page let the plug-in go
// and, last, "unloaded" with (NPAPI) the browser memory and objects still held.
//
//   browser_host --npapi sarvo.so --url http://live.sorvetil.local/ --script calls.json
//   browser_host --activex quillet.so --url http://live.sorvetil.local/ --script calls.json
//                [--route dispatch|class-info] [--activation windowless|windowed]
//                [--service /path/to/tovani]
//
// ActiveX: --route class-info binds the control as a container that knows nothing of it: the
// events through its class information (named by the event interface's type information) and
// the calls through its type information's Invoke; dispatch (the default) through IDispatch
// and the event interface's known identifier. --activation windowed gives the control a page
// window to make its own window in; a paint then saves what that window shows.
//
// --service first writes the App Paths entry through which the plug-in finds the service (in
// the registry root of SORVETIL_REGISTRY, which a caller points to a folder of its own).
//
// The script's steps are those of host_script.h. A script that does not read is refused before
// the module loads (exit code 2); a wait that runs out ends the run (exit code 1).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"
#include "plugins/activex/izazo_dodazeva.h"
#include "plugins/activex/quillet_ids.h"
#include "testing/browser_host/ax_browser.h"
#include "testing/browser_host/browser_host.h"
#include "testing/browser_host/host_script.h"
#include "testing/browser_host/np_browser.h"
#include "testing/browser_host/view_surface.h"
#include "testing/peer_process/json_text.h"

namespace {

using browser_host::PageValue;
using sorvetil::peer_process::ToJson;


// The page's side for one kind of plug-in; every call on the UI thread but event_count.
class PageDriver {
 public:
  virtual ~PageDriver() = default;
  virtual bool Open(const std::string& module, const std::string& url) = 0;
  // The call's line: "result" and what else the kind tells.
  virtual Json::Value Call(const std::string& method, const Json::Value& args) = 0;
  virtual size_t event_count() const = 0;
  // Lines of the events since the last call.
  virtual std::vector<Json::Value> NewEvents() = 0;
  virtual void SetWindow(browser_host::ViewSurface* surface, const RECT& view) = 0;
  virtual void Paint(browser_host::ViewSurface* surface, const RECT& view) = 0;
  virtual void Destroy() = 0;
  // The last line.
  virtual Json::Value Close() = 0;
};

class NpapiPage : public PageDriver {
 public:
  bool Open(const std::string& module, const std::string& url) override {
    return browser_.Load(module) == NPERR_NO_ERROR && browser_.New(url) == NPERR_NO_ERROR;
  }
  Json::Value Call(const std::string& method, const Json::Value& args) override {
    std::vector<PageValue> values;
    for (const Json::Value& arg : args) values.push_back(ArgumentOf(arg));
    bool returned = false;
    const PageValue result = browser_.Invoke(method, values, &returned);
    Json::Value line(Json::objectValue);
    if (result.type == NPVariantType_String) line["result"] = result.text;
    line["returned"] = returned;
    return line;
  }
  size_t event_count() const override { return browser_.get_url_count(); }
  std::vector<Json::Value> NewEvents() override {
    std::vector<Json::Value> lines;
    const std::vector<browser_host::GetUrlCall> calls = browser_.get_url_calls();
    for (; printed_ < calls.size(); ++printed_) {
      Json::Value line(Json::objectValue);
      line["get_url"] = calls[printed_].url;
      line["target"] = calls[printed_].target;
      line["script"] = browser_host::DecodeJavaScriptUrl(calls[printed_].url);
      line["name"] = NameOf(line["script"].asString());
      lines.push_back(line);
    }
    return lines;
  }
  void SetWindow(browser_host::ViewSurface* surface, const RECT& view) override {
    browser_.SetWindow(surface, view.left, view.top, view.right - view.left,
                       view.bottom - view.top);
  }
  void Paint(browser_host::ViewSurface* surface, const RECT&) override {
    browser_.Paint(surface->dc());
  }
  void Destroy() override { browser_.Destroy(); }
  Json::Value Close() override {
    browser_.Destroy();
    browser_.Unload();
    Json::Value line(Json::objectValue);
    line["unloaded"] = true;
    line["blocks"] = Json::Int64(browser_.live_blocks());
    line["objects"] = Json::Int64(browser_.live_objects());
    return line;
  }

 private:
  // The page function of a "DVPlugin.Name(...)" call.
  static std::string NameOf(const std::string& script) {
    const std::string object = "DVPlugin.";
    if (script.compare(0, object.size(), object) != 0) return "";
    return script.substr(object.size(), script.find('(') - object.size());
  }

  static PageValue ArgumentOf(const Json::Value& value) {
    if (value.isBool()) return PageValue::Bool(value.asBool());
    if (value.isInt()) return PageValue::Int(value.asInt());
    if (value.isNumeric()) return PageValue::Double(value.asDouble());
    if (value.isString()) return PageValue::Text(value.asString());
    if (value.isObject()) return PageValue::Object();
    return PageValue::Null();
  }

  browser_host::NpBrowser browser_;
  size_t printed_ = 0;
};

class ActivexPage : public PageDriver {
 public:
  ActivexPage(browser_host::Route route, browser_host::Activation activation)
      : activation_(activation) {
    browser_.set_route(route);
  }

  bool Open(const std::string& module, const std::string& url) override {
    if (!browser_.Load(module) ||
        FAILED(browser_.Create(activex::CLSID_ZazoDodazeva, url, activation_)))
      return false;
    return browser_.Advise(activex::DIID_DZazoDodazevaEvents) != 0;
  }
  Json::Value Call(const std::string& method, const Json::Value& args) override {
    std::vector<VARIANT> values;
    for (const Json::Value& arg : args) values.push_back(ArgumentOf(arg));
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = browser_.Call(method, std::move(values), &result);
    Json::Value line(Json::objectValue);
    if (result.vt == VT_BSTR) {
      line["result"] = base::UTF16ToUTF8(
          std::u16string(result.bstrVal ? result.bstrVal : u"", SysStringLen(result.bstrVal)));
    }
    VariantClear(&result);
    line["hresult"] = static_cast<Json::Int64>(static_cast<uint32_t>(hr));
    return line;
  }
  size_t event_count() const override { return browser_.sink_call_count(); }
  std::vector<Json::Value> NewEvents() override {
    std::vector<Json::Value> lines;
    const std::vector<browser_host::SinkCall> calls = browser_.sink_calls();
    for (; printed_ < calls.size(); ++printed_) {
      Json::Value line(Json::objectValue);
      line["event"] = calls[printed_].id;
      const std::string& named = calls[printed_].name;
      line["name"] = named.empty() ? NameOf(calls[printed_].id) : named;
      line["sink"] = calls[printed_].sink;
      for (const VARTYPE type : calls[printed_].types) line["types"].append(type);
      for (const std::string& value : calls[printed_].values) line["values"].append(value);
      lines.push_back(line);
    }
    return lines;
  }
  void SetWindow(browser_host::ViewSurface*, const RECT& view) override {
    browser_.Activate(view);
  }
  void Paint(browser_host::ViewSurface* surface, const RECT& view) override {
    if (activation_ == browser_host::Activation::kWindowed)
      browser_.CopyControlWindow(surface->dc(), view.left, view.top);
    else
      browser_.Draw(surface->dc(), view);
  }
  void Destroy() override { browser_.ReleaseControl(); }
  Json::Value Close() override {
    browser_.Unload();
    Json::Value line(Json::objectValue);
    line["unloaded"] = true;
    return line;
  }

 private:
  static std::string NameOf(DISPID id) {
    switch (id) {
      case activex::kReceiveDevices: return "ReceiveDevices";
      case activex::kOnSetDeviceResult: return "OnSetDeviceResult";
      case activex::kPromptHint: return "PromptHint";
      case activex::kReceiveVolume: return "ReceiveVolume";
      case activex::kNotifyError: return "NotifyError";
      case activex::kReportStatus: return "ReportStatus";
      case activex::kUploadSuccessDone: return "UploadSuccessDone";
      case activex::kStopDone: return "StopDone";
      case activex::kReceiveDevicesV2: return "ReceiveDevicesV2";
      case activex::kPlayStatus: return "PlayStatus";
    }
    return "";
  }

  static VARIANT ArgumentOf(const Json::Value& value) {
    if (value.isBool()) return browser_host::BoolArgument(value.asBool());
    if (value.isInt()) return browser_host::LongArgument(value.asInt());
    if (value.isNumeric()) return browser_host::DoubleArgument(value.asDouble());
    if (value.isString()) return browser_host::TextArgument(base::UTF8ToUTF16(value.asString()));
    return browser_host::NullTextArgument();
  }

  const browser_host::Activation activation_;
  browser_host::AxBrowser browser_;
  size_t printed_ = 0;
};

// Plays the steps of a script against one page, on the host's UI thread, printing every line
// as it comes; a failed wait ends the run.
class ScriptRun {
 public:
  // False when the module does not load or make its object.
  bool Open(bool activex, const std::string& module, const std::string& url,
            browser_host::Route route, browser_host::Activation activation) {
    bool opened = false;
    host_.RunOnUI([&] {
      if (activex) page_ = std::make_unique<ActivexPage>(route, activation);
      else page_ = std::make_unique<NpapiPage>();
      opened = page_->Open(module, url);
    });
    return opened;
  }

  // 0, or 1 once a wait ran out.
  int Play(const std::vector<browser_host::HostStep>& steps) {
    for (const browser_host::HostStep& step : steps) {
      if (!std::visit([this](const auto& s) { return Run(s); }, step)) return 1;
      PrintNewEvents();
    }
    return 0;
  }

  void Close() {
    host_.RunOnUI([&] {
      Print(page_->Close());
      page_.reset();
      surface_.reset();
    });
  }

 private:
  bool Run(const browser_host::CallStep& step) {
    Json::Value line;
    host_.RunOnUI([&] { line = page_->Call(step.method, step.args); });
    line["call"] = step.method;
    Print(line);
    return true;
  }
  bool Run(const browser_host::WaitEventsStep& step) {
    if (WaitUntil(step.timeout, [&] { return events_.size() >= step.count; })) return true;
    std::cerr << "browser_host: " << events_.size() << " of " << step.count
              << " events came within " << step.timeout.count() << " ms\n";
    return false;
  }
  bool Run(const browser_host::WaitEventStep& step) {
    const bool found = WaitUntil(step.timeout, [&] {
      for (; next_event_ < events_.size(); ++next_event_) {
        if (events_[next_event_] == step.name) {
          ++next_event_;
          return true;
        }
      }
      return false;
    });
    if (!found) {
      std::cerr << "browser_host: no " << step.name << " event came within "
                << step.timeout.count() << " ms\n";
    }
    return found;
  }
  bool Run(const browser_host::WindowStep& step) {
    view_ = {step.x, step.y, step.x + step.width, step.y + step.height};
    host_.RunOnUI([&] {
      surface_ = std::make_unique<browser_host::ViewSurface>(view_.right, view_.bottom);
      surface_->Fill(255, 0, 255);
      page_->SetWindow(surface_.get(), view_);
    });
    return true;
  }
  bool Run(const browser_host::PaintStep& step) {
    Json::Value line(Json::objectValue);
    line["paint"] = step.path;
    bool drawn = false;
    const auto paint = [&] {
      host_.RunOnUI([&] {
        if (!surface_) return;
        page_->Paint(surface_.get(), view_);
        drawn = !step.until_drawn || IsDrawn(*step.until_drawn);
      });
      return drawn;
    };
    if (step.until_drawn) {
      // A paint costs about as much as a picture: one each 50 ms at the most.
      const auto deadline = std::chrono::steady_clock::now() + step.timeout;
      while (!paint() && std::chrono::steady_clock::now() < deadline)
        WaitUntil(std::chrono::milliseconds(50), [] { return false; });
      line["drawn"] = drawn;
    } else {
      paint();
    }
    host_.RunOnUI([&] { line["saved"] = surface_ && surface_->SaveAreaPng(step.path, view_); });
    Print(line);
    return true;
  }
  // Whether the part of the view at `area` (view coordinates) holds more than one colour.
  bool IsDrawn(const browser_host::ViewArea& area) const {
    const int view_right = std::min<int>(view_.right, surface_->width());
    const int view_bottom = std::min<int>(view_.bottom, surface_->height());
    const int left = std::min<int>(view_.left + area.x, view_right);
    const int top = std::min<int>(view_.top + area.y, view_bottom);
    const int right = std::min(left + area.width, view_right);
    const int bottom = std::min(top + area.height, view_bottom);
    if (left >= right || top >= bottom) return false;
    const uint8_t* first = surface_->pixel(left, top);
    return !surface_->HasColour(left, top, right, bottom, first[2], first[1], first[0]);
  }
  bool Run(const browser_host::PauseStep& step) {
    WaitUntil(step.duration, [&] {
      return !step.until_file.empty() && ::access(step.until_file.c_str(), F_OK) == 0;
    });
    return true;
  }
  bool Run(const browser_host::DestroyStep&) {
    host_.RunOnUI([&] { page_->Destroy(); });
    Json::Value line(Json::objectValue);
    line["destroyed"] = true;
    Print(line);
    return true;
  }

  // Polls `done` for at most `bound`, printing the events that arrive meanwhile.
  template <typename Done>
  bool WaitUntil(std::chrono::milliseconds bound, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      PrintNewEvents();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void PrintNewEvents() {
    host_.RunOnUI([&] {
      for (const Json::Value& line : page_->NewEvents()) {
        events_.push_back(line["name"].asString());
        Print(line);
      }
    });
  }

  static void Print(const Json::Value& line) { std::cout << ToJson(line) << std::endl; }

  browser_host::BrowserHost host_;
  std::unique_ptr<PageDriver> page_;          // UI thread.
  std::unique_ptr<browser_host::ViewSurface> surface_;  // UI thread.
  RECT view_ = {0, 0, 0, 0};
  // The names of the events printed so far, and where the next wait_event looks first.
  std::vector<std::string> events_;
  size_t next_event_ = 0;
};

bool WriteServicePath(const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                      u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tovani.exe", 0,
                      nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const std::u16string units(path.begin(), path.end());
  const bool written =
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(units.c_str()),
                     static_cast<DWORD>((units.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

int Usage() {
  std::cerr << "usage: browser_host (--npapi|--activex) MODULE --url PAGE_URL --script FILE"
               " [--route dispatch|class-info] [--activation windowless|windowed]"
               " [--service PROGRAM]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string npapi, activex_module, url, script_path, service, route, activation;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--npapi") npapi = argv[i + 1];
    else if (flag == "--activex") activex_module = argv[i + 1];
    else if (flag == "--url") url = argv[i + 1];
    else if (flag == "--script") script_path = argv[i + 1];
    else if (flag == "--service") service = argv[i + 1];
    else if (flag == "--route") route = argv[i + 1];
    else if (flag == "--activation") activation = argv[i + 1];
    else return Usage();
  }
  if (npapi.empty() == activex_module.empty() || script_path.empty()) return Usage();
  // The ActiveX control's ways only; each flag one of its two values.
  if ((!npapi.empty() && !(route.empty() && activation.empty())) ||
      !(route.empty() || route == "dispatch" || route == "class-info") ||
      !(activation.empty() || activation == "windowless" || activation == "windowed"))
    return Usage();
  const std::string module = npapi.empty() ? activex_module : npapi;
  std::string error;
  const std::optional<std::vector<browser_host::HostStep>> steps =
      browser_host::HostScript::Read(script_path, &error);
  if (!steps) {
    std::cerr << "browser_host: " << error << "\n";
    return 2;
  }
  if (!service.empty() && !WriteServicePath(service)) {
    std::cerr << "browser_host: the service path cannot be written\n";
    return 1;
  }
  ScriptRun run;
  int status = 1;
  const browser_host::Route page_route =
      route == "class-info" ? browser_host::Route::kClassInfo : browser_host::Route::kDispatch;
  const browser_host::Activation page_activation = activation == "windowed"
                                                       ? browser_host::Activation::kWindowed
                                                       : browser_host::Activation::kWindowless;
  if (run.Open(npapi.empty(), module, url, page_route, page_activation)) status = run.Play(*steps);
  else std::cerr << "browser_host: " << module << " does not load or make its object\n";
  run.Close();
  return status;
}
