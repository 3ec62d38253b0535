// browser_host: plays an NPAPI browser for one plug-in module and a page, with a script of the
// page's calls, and prints what happened as JSON lines: each call's result, each page-script
// call the plug-in asked for (its URL, target and the script a browser runs from it), and the
// browser memory and objects still held at the end.
//
//   browser_host --npapi sarvo.so --url http://live.sorvetil.local/ --script calls.json
//                [--service /path/to/tovani]
//
// --service first writes the App Paths entry through which the plug-in finds the service (in
// the registry root of SORVETIL_REGISTRY, which a caller points to a folder of its own).
//
// The script is {"steps": [...]}, each step one of:
//   {"call": "SetDevice", "args": [1, 2.5, "text", true, null]}  (int32, double, text, bool, null)
//   {"wait_calls": 3}     until the plug-in has asked for 3 page-script calls (10 s at most)
//   {"window": [x, y, width, height]}   the view on the browser's surface
//   {"paint": "view.png"}  a paint event on the surface, saved as PNG
//   {"destroy": true}
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/winstub/win32.h"
#include "testing/browser_host/browser_host.h"
#include "testing/browser_host/np_browser.h"
#include "testing/browser_host/view_surface.h"
#include "testing/peer_process/json_text.h"

namespace {

using browser_host::PageValue;
using sorvetil::peer_process::ToJson;

PageValue ArgumentOf(const Json::Value& value) {
  if (value.isBool()) return PageValue::Bool(value.asBool());
  if (value.isInt()) return PageValue::Int(value.asInt());
  if (value.isNumeric()) return PageValue::Double(value.asDouble());
  if (value.isString()) return PageValue::Text(value.asString());
  if (value.isObject()) return PageValue::Object();
  return PageValue::Null();
}

Json::Value ResultOf(const PageValue& value) {
  switch (value.type) {
    case NPVariantType_String: return value.text;
    case NPVariantType_Int32: return value.integer;
    case NPVariantType_Void: return Json::Value();
    default: return static_cast<int>(value.type);
  }
}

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
  std::cerr << "usage: browser_host --npapi MODULE --url PAGE_URL --script FILE"
               " [--service PROGRAM]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module, url, script_path, service;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--npapi") module = argv[i + 1];
    else if (flag == "--url") url = argv[i + 1];
    else if (flag == "--script") script_path = argv[i + 1];
    else if (flag == "--service") service = argv[i + 1];
    else return Usage();
  }
  if (module.empty() || script_path.empty()) return Usage();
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
    std::unique_ptr<browser_host::NpBrowser> browser;
    std::unique_ptr<browser_host::ViewSurface> surface;
    size_t printed_calls = 0;
    auto print = [](const Json::Value& line) { std::cout << ToJson(line) << std::endl; };
    auto print_page_calls = [&] {
      const std::vector<browser_host::GetUrlCall> calls = browser->get_url_calls();
      for (; printed_calls < calls.size(); ++printed_calls) {
        const browser_host::GetUrlCall& call = calls[printed_calls];
        Json::Value line(Json::objectValue);
        line["get_url"] = call.url;
        line["target"] = call.target;
        line["script"] = browser_host::DecodeJavaScriptUrl(call.url);
        print(line);
      }
    };
    host.RunOnUI([&] {
      browser = std::make_unique<browser_host::NpBrowser>();
      if (browser->Load(module) != NPERR_NO_ERROR || browser->New(url) != NPERR_NO_ERROR) {
        std::cerr << "browser_host: " << module << " does not load or make an instance\n";
        status = 1;
      }
    });
    for (const Json::Value& step : (*script)["steps"]) {
      if (status != 0) break;
      if (step["call"].isString()) {
        std::vector<PageValue> args;
        for (const Json::Value& arg : step["args"]) args.push_back(ArgumentOf(arg));
        Json::Value line(Json::objectValue);
        host.RunOnUI([&] {
          bool returned = false;
          line["result"] = ResultOf(browser->Invoke(step["call"].asString(), args, &returned));
          line["returned"] = returned;
        });
        line["call"] = step["call"];
        print(line);
      } else if (step["wait_calls"].isUInt()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (browser->get_url_count() < step["wait_calls"].asUInt() &&
               std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (browser->get_url_count() < step["wait_calls"].asUInt()) status = 1;
      } else if (step["window"].isArray() && step["window"].size() == 4) {
        const Json::Value& w = step["window"];
        host.RunOnUI([&] {
          surface = std::make_unique<browser_host::ViewSurface>(w[0].asInt() + w[2].asInt(),
                                                                w[1].asInt() + w[3].asInt());
          surface->Fill(255, 0, 255);
          browser->SetWindow(surface.get(), w[0].asInt(), w[1].asInt(), w[2].asUInt(),
                             w[3].asUInt());
        });
      } else if (step["paint"].isString() && surface) {
        Json::Value line(Json::objectValue);
        host.RunOnUI([&] {
          browser->Paint(surface->dc());
          line["saved"] = surface->SavePng(step["paint"].asString());
        });
        line["paint"] = step["paint"];
        print(line);
      } else if (step["destroy"].isBool()) {
        host.RunOnUI([&] { browser->Destroy(); });
      } else {
        std::cerr << "browser_host: unknown step " << ToJson(step) << "\n";
        status = 2;
      }
      host.RunOnUI(print_page_calls);
    }
    host.RunOnUI([&] {
      browser->Destroy();
      browser->Unload();
      Json::Value line(Json::objectValue);
      line["blocks"] = Json::Int64(browser->live_blocks());
      line["objects"] = Json::Int64(browser->live_objects());
      print(line);
      browser.reset();
      surface.reset();
    });
  }
  return status;
}
