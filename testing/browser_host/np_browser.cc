/*
 * Plays the browser's side of NPAPI for a plugin loaded from a shared library. Load hands the
 * plugin a table of static functions, and these find their state through one global pointer, so
 * only one browser may exist at a time. New then builds a small page, window.location.href,
 * creates the instance and keeps its scriptable object, which HasMethod and Invoke call the way a
 * page's script would. Calls from the plugin are recorded or counted on the way: URL requests and
 * invalidated rectangles under a lock, live blocks and objects as counters. Teardown runs
 * backwards: the instance, its object, then the module.
 */
#include "testing/browser_host/np_browser.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace browser_host {

namespace {

// The NPAPI entries are plain C functions and get no pointer to the browser, so they reach it
// through this. Set by the constructor and cleared last by the destructor, since releasing objects
// and unloading still use it.
NpBrowser* g_browser = nullptr;

// An object of the page with fixed properties: the window (location) and its location (href).
struct PageObject : NPObject {
  NPIdentifier name = nullptr;
  // The reference is given back in DeallocatePage, so dropping the window also drops its location.
  NPObject* object_value = nullptr;  // Retained.
  std::string text_value;
  bool is_text = false;
};

}  // namespace

// The browser's entries, on the one current browser.
struct NpBrowser::Functions {
  // The call is recorded even when it is refused, so a test can see what was asked for in both
  // cases. Null strings are kept as empty ones.
  static NPError GetURL(NPP, const char* url, const char* target) {
    std::lock_guard<std::mutex> hold(g_browser->record_lock_);
    g_browser->get_url_calls_.push_back({url ? url : "", target ? target : ""});
    return g_browser->refuse_get_url_ ? NPERR_GENERIC_ERROR : NPERR_NO_ERROR;
  }
  static void* MemAlloc(uint32_t size) {
    // malloc(0) may return null, which the plugin would take for a failed allocation, so a request
    // for 0 bytes gets 1.
    void* block = std::malloc(size ? size : 1);
    if (block) ++g_browser->live_blocks_;
    return block;
  }
  static void MemFree(void* block) {
    if (!block) return;
    --g_browser->live_blocks_;
    std::free(block);
  }
  static NPError GetValue(NPP, NPNVariable variable, void* value) {
    // The window exists from just before newp until just after destroy, so the plugin may ask for
    // it during both calls. The caller gets a reference of its own and must release it.
    if (variable != NPNVWindowNPObject || !value || !g_browser->window_)
      return NPERR_GENERIC_ERROR;
    *static_cast<NPObject**>(value) = RetainObject(g_browser->window_);
    return NPERR_NO_ERROR;
  }
  static NPError SetValue(NPP, NPPVariable, void*) { return NPERR_NO_ERROR; }
  static void InvalidateRect(NPP, NPRect* rect) {
    std::lock_guard<std::mutex> hold(g_browser->record_lock_);
    if (rect) g_browser->invalidated_.push_back(*rect);
  }
  // Equal names yield the same pointer, which lets GetPageProperty compare identifiers without
  // looking at the text. Each string sits in its own allocation, so its address holds while the
  // map grows.
  static NPIdentifier StringIdentifier(const NPUTF8* name) {
    if (!name) return nullptr;
    std::unique_ptr<std::string>& id = g_browser->identifiers_[name];
    if (!id) id = std::make_unique<std::string>(name);
    return id.get();
  }
  // The new object starts with one reference, which belongs to the caller. The class and count are
  // filled in after allocate returns, so allocate cannot rely on them.
  static NPObject* CreateObject(NPP npp, NPClass* np_class) {
    if (!np_class) return nullptr;
    NPObject* object = np_class->allocate ? np_class->allocate(npp, np_class) : new NPObject;
    if (!object) return nullptr;
    object->_class = np_class;
    object->referenceCount = 1;
    ++g_browser->live_objects_;
    return object;
  }
  static NPObject* RetainObject(NPObject* object) {
    if (object) ++object->referenceCount;
    return object;
  }
  static void ReleaseObject(NPObject* object) {
    // Nothing happens on null or while other references remain; the last one runs the class's
    // deallocate, or a plain delete that matches the new in CreateObject.
    if (!object || --object->referenceCount > 0) return;
    --g_browser->live_objects_;
    if (object->_class && object->_class->deallocate)
      object->_class->deallocate(object);
    else
      delete object;
  }
  static bool GetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
    if (!object || !result || !object->_class || !object->_class->getProperty) return false;
    return object->_class->getProperty(object, name, result);
  }
  static void ReleaseVariantValue(NPVariant* variant) {
    if (!variant) return;
    if (variant->type == NPVariantType_String)
      MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    if (variant->type == NPVariantType_Object) ReleaseObject(variant->value.objectValue);
    // With the type set to void, a second release of the same variant does nothing.
    variant->type = NPVariantType_Void;
  }

  // The page objects' class.
  static NPObject* AllocatePage(NPP, NPClass*) { return new PageObject; }
  static void DeallocatePage(NPObject* object) {
    PageObject* page = static_cast<PageObject*>(object);
    ReleaseObject(page->object_value);
    delete page;
  }
  static bool GetPageProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
    PageObject* page = static_cast<PageObject*>(object);
    if (name != page->name) return false;
    if (page->is_text) {
      const uint32_t length = static_cast<uint32_t>(page->text_value.size());
      // The copy comes from MemAlloc because the receiver frees it through ReleaseVariantValue,
      // which ends in MemFree. For a 20-character address it takes 21 bytes with the closing zero,
      // while the reported length stays 20.
      char* copy = static_cast<char*>(MemAlloc(length + 1));
      std::memcpy(copy, page->text_value.c_str(), length + 1);
      result->type = NPVariantType_String;
      result->value.stringValue = {copy, length};
      return true;
    }
    result->type = NPVariantType_Object;
    result->value.objectValue = RetainObject(page->object_value);
    return true;
  }
  static NPClass* PageClass() {
    // The entries are positional. Page objects answer only getProperty; hasMethod, invoke and the
    // other hooks are null.
    static NPClass page_class = {NP_CLASS_STRUCT_VERSION, &AllocatePage, &DeallocatePage,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, &GetPageProperty,
                                 nullptr, nullptr, nullptr, nullptr};
    return &page_class;
  }
};

NpBrowser::NpBrowser() {
  g_browser = this;
  functions_.size = sizeof(functions_);
  functions_.version = NP_VERSION_MINOR;
  functions_.geturl = &Functions::GetURL;
  functions_.memalloc = &Functions::MemAlloc;
  functions_.memfree = &Functions::MemFree;
  functions_.getvalue = &Functions::GetValue;
  functions_.setvalue = &Functions::SetValue;
  functions_.invalidaterect = &Functions::InvalidateRect;
  functions_.getstringidentifier = &Functions::StringIdentifier;
  functions_.createobject = &Functions::CreateObject;
  functions_.retainobject = &Functions::RetainObject;
  functions_.releaseobject = &Functions::ReleaseObject;
  functions_.getproperty = &Functions::GetProperty;
  functions_.releasevariantvalue = &Functions::ReleaseVariantValue;
}

NpBrowser::~NpBrowser() {
  if (instance_.pdata) Destroy();
  // Must come before Unload: the object's class and its deallocate belong to the plugin, whose
  // code is gone after dlclose. This also covers an object kept by Destroy(true).
  ReleaseObject();
  Unload();
  g_browser = nullptr;
}

NPError NpBrowser::Load(const std::string& module_path) {
  // RTLD_NOW resolves the functions the module needs at once, so a missing one fails the load here
  // and not in the middle of a later call.
  module_ = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) return NPERR_MODULE_LOAD_FAILED_ERROR;
  auto get_entry_points = reinterpret_cast<NPError (*)(NPPluginFuncs*)>(
      Symbol("NP_GetEntryPoints"));
  auto initialize = reinterpret_cast<NPError (*)(NPNetscapeFuncs*)>(Symbol("NP_Initialize"));
  if (!get_entry_points || !initialize) return NPERR_INVALID_PLUGIN_ERROR;
  plugin_ = {};
  plugin_.size = sizeof(plugin_);
  NPError error = get_entry_points(&plugin_);
  if (error == NPERR_NO_ERROR) error = initialize(&functions_);
  return error;
}

void NpBrowser::Unload() {
  if (!module_) return;
  if (auto shutdown = reinterpret_cast<NPError (*)()>(Symbol("NP_Shutdown"))) shutdown();
  dlclose(module_);
  module_ = nullptr;
}

void* NpBrowser::Symbol(const char* name) const {
  return module_ ? dlsym(module_, name) : nullptr;
}

NPError NpBrowser::New(const std::string& page_url) {
  // window.location.href
  PageObject* location = static_cast<PageObject*>(
      Functions::CreateObject(&instance_, Functions::PageClass()));
  location->name = Functions::StringIdentifier("href");
  location->is_text = true;
  location->text_value = page_url;
  PageObject* window =
      static_cast<PageObject*>(Functions::CreateObject(&instance_, Functions::PageClass()));
  window->name = Functions::StringIdentifier("location");
  // Hands over the creation reference of location without retaining it again; releasing the window
  // frees both.
  window->object_value = location;
  // Set before newp, so that the plugin can already fetch the window and read its address while it
  // is being created.
  window_ = window;

  char mime[] = "application/dravu-zazo_dodazeva";
  const NPError error =
      plugin_.newp ? plugin_.newp(mime, &instance_, 1, 0, nullptr, nullptr, nullptr)
                   : NPERR_INVALID_FUNCTABLE_ERROR;
  if (error != NPERR_NO_ERROR) {
    Functions::ReleaseObject(window_);
    window_ = nullptr;
    return error;
  }
  NPObject* object = nullptr;
  // A plugin without a scriptable object still counts as created. The reference that getvalue
  // returns is kept in object_ until ReleaseObject.
  if (plugin_.getvalue(&instance_, NPPVpluginScriptableNPObject, &object) == NPERR_NO_ERROR)
    object_ = object;
  return NPERR_NO_ERROR;
}

// With keep_object the page's reference outlives the instance, as when a script still holds the
// plugin's object after it was removed from the page.
NPError NpBrowser::Destroy(bool keep_object) {
  if (!keep_object) ReleaseObject();
  const NPError error = plugin_.destroy ? plugin_.destroy(&instance_, nullptr)
                                        : NPERR_INVALID_FUNCTABLE_ERROR;
  Functions::ReleaseObject(window_);
  window_ = nullptr;
  return error;
}

void NpBrowser::ReleaseObject() {
  Functions::ReleaseObject(object_);
  object_ = nullptr;
}

NPError NpBrowser::SetWindow(void* drawable, int32_t x, int32_t y, uint32_t width,
                             uint32_t height) {
  // The structure lives only for this call, so the plugin has to copy whatever it wants to keep.
  NPWindow window = {drawable, x, y, width, height, {0, 0, 0, 0}, NPWindowTypeDrawable};
  return plugin_.setwindow(&instance_, &window);
}

int16_t NpBrowser::Paint(void* dc) {
  NPEvent event = {15, reinterpret_cast<uintptr_t>(dc), 0};
  return plugin_.event(&instance_, &event);
}

bool NpBrowser::HasMethod(const std::string& method) {
  return object_ && object_->_class->hasMethod(object_, Functions::StringIdentifier(method.c_str()));
}

// Without an object the result is an empty value and `returned` is left untouched. Otherwise
// `returned` gets the plugin's own verdict, apart from the value.
PageValue NpBrowser::Invoke(const std::string& method, const std::vector<PageValue>& args,
                            bool* returned) {
  PageValue out;
  if (!object_) return out;
  std::vector<NPVariant> variants(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    NPVariant& v = variants[i];
    v.type = args[i].type;
    switch (args[i].type) {
      case NPVariantType_Bool: v.value.boolValue = args[i].flag; break;
      case NPVariantType_Int32: v.value.intValue = args[i].integer; break;
      case NPVariantType_Double: v.value.doubleValue = args[i].number; break;
      case NPVariantType_String:
        // Arguments are borrowed: strings point into args, and an object argument is always the
        // page's window without an extra reference. That is why the variants are not released
        // after the call.
        v.value.stringValue = {args[i].text.data(), static_cast<uint32_t>(args[i].text.size())};
        break;
      case NPVariantType_Object: v.value.objectValue = window_; break;
      default: break;
    }
  }
  NPVariant result;
  // Starts as void so that the release below is harmless when the plugin writes no result.
  result.type = NPVariantType_Void;
  const bool answer = object_->_class->invoke(
      object_, Functions::StringIdentifier(method.c_str()), variants.data(),
      static_cast<uint32_t>(variants.size()), &result);
  if (returned) *returned = answer;
  out.type = result.type;
  if (result.type == NPVariantType_String) {
    // Copied by length before the release below frees the plugin's buffer. Of other result types
    // except Int32, only the type reaches the caller.
    out.text.assign(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
  } else if (result.type == NPVariantType_Int32) {
    out.integer = result.value.intValue;
  }
  Functions::ReleaseVariantValue(&result);
  return out;
}

// Returns a copy taken under the lock, so the caller can go through it while further requests are
// recorded.
std::vector<GetUrlCall> NpBrowser::get_url_calls() const {
  std::lock_guard<std::mutex> hold(record_lock_);
  return get_url_calls_;
}

size_t NpBrowser::get_url_count() const {
  std::lock_guard<std::mutex> hold(record_lock_);
  return get_url_calls_.size();
}

std::vector<NPRect> NpBrowser::invalidated() const {
  std::lock_guard<std::mutex> hold(record_lock_);
  return invalidated_;
}

std::string DecodeJavaScriptUrl(const std::string& url) {
  static constexpr char kScheme[] = "javascript:";
  std::string text = url.compare(0, sizeof(kScheme) - 1, kScheme) == 0
                         ? url.substr(sizeof(kScheme) - 1)
                         : url;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a % followed by two hex digits is decoded: "%41" gives 4 * 16 + 1 = 65, an "A", while
    // "%4" at the end or "%zz" stays as it is. The text is read once, so "%2541" becomes "%41" and
    // not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace browser_host
