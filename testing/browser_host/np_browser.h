// The browser's side of the NPAPI protocol for one plug-in module: loads the module, hands it
// the browser's function table, makes one instance with a page at a given URL (its window
// object answers window.location.href), offers the page's calls with typed arguments, and
// records what the plug-in asks of the browser: every get-URL call (text and target), every
// invalidated rectangle, and the browser memory and objects it holds.
//
// One NpBrowser at a time (the browser's entries have no context of their own); every call on
// the browser's UI thread. The record is read from any thread.
#ifndef TESTING_BROWSER_HOST_NP_BROWSER_H_
#define TESTING_BROWSER_HOST_NP_BROWSER_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/npapi/np_functions.h"

namespace browser_host {

// A page's argument or result: null, bool, int32, double, text or an object of the page.
struct PageValue {
  NPVariantType type = NPVariantType_Void;
  bool flag = false;
  int32_t integer = 0;
  double number = 0;
  std::string text;

  static PageValue Of(NPVariantType type) {
    PageValue value;
    value.type = type;
    return value;
  }
  static PageValue Null() { return Of(NPVariantType_Null); }
  static PageValue Bool(bool v) {
    PageValue value = Of(NPVariantType_Bool);
    value.flag = v;
    return value;
  }
  static PageValue Int(int32_t v) {
    PageValue value = Of(NPVariantType_Int32);
    value.integer = v;
    return value;
  }
  static PageValue Double(double v) {
    PageValue value = Of(NPVariantType_Double);
    value.number = v;
    return value;
  }
  static PageValue Text(std::string v) {
    PageValue value = Of(NPVariantType_String);
    value.text = std::move(v);
    return value;
  }
  // The page's window object.
  static PageValue Object() { return Of(NPVariantType_Object); }
};

struct GetUrlCall {
  std::string url;
  std::string target;
};

class NpBrowser {
 public:
  NpBrowser();
  ~NpBrowser();
  NpBrowser(const NpBrowser&) = delete;
  NpBrowser& operator=(const NpBrowser&) = delete;

  // The browser's table as NP_Initialize gets it; tests may shorten or change it first.
  NPNetscapeFuncs& browser_functions() { return functions_; }
  // The plug-in's table as NP_GetEntryPoints filled it.
  const NPPluginFuncs& plugin_functions() const { return plugin_; }

  // dlopen, NP_GetEntryPoints, NP_Initialize; the error of the first failing step.
  NPError Load(const std::string& module_path);
  // NP_Shutdown and dlclose.
  void Unload();
  void* Symbol(const char* name) const;

  // NPP_New for a page at `page_url`, then the scriptable object (get value 15).
  NPError New(const std::string& page_url);
  // The page's reference to the object goes first unless `keep_object` (a page that holds it).
  NPError Destroy(bool keep_object = false);
  // The page's reference, when it kept it past Destroy.
  void ReleaseObject();
  NPP instance() { return &instance_; }
  NPObject* object() const { return object_; }

  // A windowless NPWindow for `drawable` at x, y.
  NPError SetWindow(void* drawable, int32_t x, int32_t y, uint32_t width, uint32_t height);
  // WM_PAINT with `dc` as wParam.
  int16_t Paint(void* dc);

  // Invokes `method` on the scriptable object; the result's type stays Void when the plug-in
  // left it unset. `returned` is the plug-in's answer.
  PageValue Invoke(const std::string& method, const std::vector<PageValue>& args,
                   bool* returned = nullptr);
  bool HasMethod(const std::string& method);

  // Whether get-URL accepts (0) or refuses (1) the next calls.
  void set_refuse_get_url(bool refuse) { refuse_get_url_ = refuse; }
  std::vector<GetUrlCall> get_url_calls() const;
  size_t get_url_count() const;
  std::vector<NPRect> invalidated() const;
  // Browser memory blocks handed out and not freed; live browser objects.
  int64_t live_blocks() const { return live_blocks_; }
  int64_t live_objects() const { return live_objects_; }

 private:
  struct Functions;

  NPNetscapeFuncs functions_ = {};
  NPPluginFuncs plugin_ = {};
  void* module_ = nullptr;
  NPP_t instance_ = {nullptr, nullptr};
  NPObject* object_ = nullptr;
  NPObject* window_ = nullptr;
  bool refuse_get_url_ = false;
  int64_t live_blocks_ = 0;
  int64_t live_objects_ = 0;
  std::map<std::string, std::unique_ptr<std::string>> identifiers_;

  mutable std::mutex record_lock_;
  std::vector<GetUrlCall> get_url_calls_;  // Guarded by record_lock_.
  std::vector<NPRect> invalidated_;        // Guarded by record_lock_.
};

// A javascript: URL's script as a browser runs it: the text after "javascript:" with every
// %XX (two hex digits) decoded to its byte; anything else as it is.
std::string DecodeJavaScriptUrl(const std::string& url);

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_NP_BROWSER_H_
