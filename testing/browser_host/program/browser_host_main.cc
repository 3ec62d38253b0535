// browser_host: plays a browser for one plug-in module and a page, with a script of the
// page's calls, and prints what happened as JSON lines: each call's result, each event the
// plug-in raised (NPAPI: the page-script call it asked for, with its target and the script a
// browser runs from it; ActiveX: every sink Invoke with its DISPID, argument types and values)
// and, for NPAPI, the browser memory and objects still held at the end.
//
//   browser_host --npapi sarvo.so --url http://live.sorvetil.local/ --script calls.json
//   browser_host --activex quillet.so --url http://live.sorvetil.local/ --script calls.json
//                [--service /path/to/tovani]
//
// --service first writes the App Paths entry through which the plug-in finds the service (in
// the registry root of SORVETIL_REGISTRY, which a caller points to a folder of its own).
//
// The script is {"steps": [...]}, each step one of:
//   {"call": "SetDevice", "args": [1, 2.5, "text", true, null]}  (int32, double, text, bool,
//                          null; for ActiveX null is a null BSTR)
//   {"wait_events": 3}    until the plug-in has raised 3 events (10 s at most)
//   {"window": [x, y, width, height]}   the view on the browser's surface
//   {"paint": "view.png"}  a paint of the view on the surface, saved as PNG
//   {"destroy": true}      the page lets the plug-in go
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"
#include "plugins/activex/quillet_ids.h"
#include "testing/browser_host/ax_browser.h"
#include "testing/browser_host/browser_host.h"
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
    line["blocks"] = Json::Int64(browser_.live_blocks());
    line["objects"] = Json::Int64(browser_.live_objects());
    return line;
  }

 private:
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
  bool Open(const std::string& module, const std::string& url) override {
    if (!browser_.Load(module) ||
        FAILED(browser_.Create(activex::CLSID_ZazoDodazeva, url)))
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
    browser_.Draw(surface->dc(), view);
  }
  void Destroy() override { browser_.ReleaseControl(); }
  Json::Value Close() override {
    browser_.Unload();
    return Json::Value(Json::objectValue);
  }

 private:
  static VARIANT ArgumentOf(const Json::Value& value) {
    if (value.isBool()) return browser_host::BoolArgument(value.asBool());
    if (value.isInt()) return browser_host::LongArgument(value.asInt());
    if (value.isNumeric()) return browser_host::DoubleArgument(value.asDouble());
    if (value.isString()) return browser_host::TextArgument(base::UTF8ToUTF16(value.asString()));
    return browser_host::NullTextArgument();
  }

  browser_host::AxBrowser browser_;
  size_t printed_ = 0;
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
               " [--service PROGRAM]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string npapi, activex_module, url, script_path, service;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--npapi") npapi = argv[i + 1];
    else if (flag == "--activex") activex_module = argv[i + 1];
    else if (flag == "--url") url = argv[i + 1];
    else if (flag == "--script") script_path = argv[i + 1];
    else if (flag == "--service") service = argv[i + 1];
    else return Usage();
  }
  if (npapi.empty() == activex_module.empty() || script_path.empty()) return Usage();
  const std::string module = npapi.empty() ? activex_module : npapi;
  if (!service.empty() && !WriteServicePath(service)) {
    std::cerr << "browser_host: the service path cannot be written\n";
    return 1;
  }
  std::ifstream script_file(script_path);
  std::stringstream text;
  text << script_file.rdbuf();
  const std::optional<Json::Value> script = sorvetil::peer_process::ParseJson(text.str());
  if (!script || !(*script)["steps"].isArray()) {
    std::cerr << "browser_host: the script is not {\"steps\": [...]}\n";
    return 2;
  }

  int status = 0;
  {
    browser_host::BrowserHost host;
    std::unique_ptr<PageDriver> page;
    std::unique_ptr<browser_host::ViewSurface> surface;
    RECT view = {0, 0, 0, 0};
    auto print = [](const Json::Value& line) { std::cout << ToJson(line) << std::endl; };
    host.RunOnUI([&] {
      if (npapi.empty()) page = std::make_unique<ActivexPage>();
      else page = std::make_unique<NpapiPage>();
      if (!page->Open(module, url)) {
        std::cerr << "browser_host: " << module << " does not load or make its object\n";
        status = 1;
      }
    });
    for (const Json::Value& step : (*script)["steps"]) {
      if (status != 0) break;
      if (step["call"].isString()) {
        Json::Value line;
        host.RunOnUI([&] { line = page->Call(step["call"].asString(), step["args"]); });
        line["call"] = step["call"];
        print(line);
      } else if (step["wait_events"].isUInt()) {
        const size_t wanted = step["wait_events"].asUInt();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (page->event_count() < wanted && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (page->event_count() < wanted) {
          std::cerr << "browser_host: " << page->event_count() << " of " << wanted
                    << " events came\n";
          status = 1;
        }
      } else if (step["window"].isArray() && step["window"].size() == 4) {
        const Json::Value& w = step["window"];
        view = {w[0].asInt(), w[1].asInt(), w[0].asInt() + w[2].asInt(),
                w[1].asInt() + w[3].asInt()};
        host.RunOnUI([&] {
          surface = std::make_unique<browser_host::ViewSurface>(view.right, view.bottom);
          surface->Fill(255, 0, 255);
          page->SetWindow(surface.get(), view);
        });
      } else if (step["paint"].isString() && surface) {
        Json::Value line(Json::objectValue);
        host.RunOnUI([&] {
          page->Paint(surface.get(), view);
          line["saved"] = surface->SavePng(step["paint"].asString());
        });
        line["paint"] = step["paint"];
        print(line);
      } else if (step["destroy"].isBool()) {
        host.RunOnUI([&] { page->Destroy(); });
      } else {
        std::cerr << "browser_host: unknown step " << ToJson(step) << "\n";
        status = 2;
      }
      host.RunOnUI([&] {
        for (const Json::Value& line : page->NewEvents()) print(line);
      });
    }
    host.RunOnUI([&] {
      const Json::Value last = page->Close();
      if (!last.empty()) print(last);
      page.reset();
      surface.reset();
    });
  }
  return status;
}
