/*
 * Plays the page that hosts an ActiveX control taken straight from a module, with no registry
 * lookup: Create asks the module's own class object for the control and gives it a PageSite, whose
 * document hands out the page's address. From then on the route picks how methods and events are
 * reached: by IDispatch directly, or by the type information found through the control's class
 * information. Events come back through RecordingSink, which turns an Invoke into a SinkCall and
 * hands it to RecordSinkCall, where a lock guards the list. Load must come before Create, and
 * Create before Activate or Draw; Unload lets go of the module last.
 */
#include "testing/browser_host/ax_browser.h"

#include <dlfcn.h>

#include <algorithm>

#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/com/class_information.h"
#include "platform/com/com_object.h"
#include "platform/winstub/window_api.h"
#include "testing/browser_host/page_site.h"

namespace browser_host {

namespace {

// A BSTR carries its length, so the text is taken by SysStringLen and zeros inside it survive; a
// null BSTR gives an empty string.
std::string Utf8(BSTR text) {
  return text ? base::UTF16ToUTF8(std::u16string(text, SysStringLen(text))) : std::string();
}

// The page's document: its "URL" property (DISPID 1) is the page's address.
class PageDocument : public com::ComObject<IOleContainer, IDispatch> {
 public:
  explicit PageDocument(std::u16string url) : url_(std::move(url)) {}

  HRESULT ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
  HRESULT LockContainer(BOOL) override { return S_OK; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || !names || !names[0] || std::u16string(names[0]) != u"URL")
      return DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != 1 || !(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(url_.data(), static_cast<UINT>(url_.size()));
    return S_OK;
  }

 private:
  void* CastTo(REFIID iid) override {
    if (iid == IID_IOleContainer || iid == IID_IParseDisplayName)
      return static_cast<IOleContainer*>(this);
    if (iid == IID_IDispatch) return static_cast<IDispatch*>(this);
    return nullptr;
  }

  const std::u16string url_;
};

// A page's event handler object: records every Invoke, named through the event interface's
// type information when it has that.
class RecordingSink : public com::ComObject<IDispatch> {
 public:
  RecordingSink(AxBrowser* browser, int index, const IID& events, ITypeInfo* events_info)
      : browser_(browser), index_(index), events_(events), events_info_(events_info) {}

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    SinkCall call;
    call.sink = index_;
    call.id = id;
    BSTR name = nullptr;
    UINT names = 0;
    // Without type information the name stays empty. GetNames allocates the string, hence the
    // SysFreeString below, which accepts null.
    if (events_info_ && SUCCEEDED(events_info_->GetNames(id, &name, 1, &names)) && names == 1)
      call.name = Utf8(name);
    SysFreeString(name);
    // The arguments are recorded as they lie in rgvarg, last one first: PlayStatus(5, "a") gives
    // types 8, 3 and values "a", "5". One value is added for each type, "?" for the kinds not
    // handled, so the two lists stay in step; null params record none.
    for (UINT i = 0; params && i < params->cArgs; ++i) {
      const VARIANT& v = params->rgvarg[i];
      call.types.push_back(v.vt);
      switch (v.vt) {
        case VT_BSTR: call.values.push_back(Utf8(v.bstrVal)); break;
        case VT_I4: call.values.push_back(base::IntToString(v.lVal)); break;
        case VT_R8: call.values.push_back(base::DoubleToString(v.dblVal)); break;
        case VT_BOOL: call.values.push_back(base::IntToString(v.boolVal)); break;
        default: call.values.push_back("?"); break;
      }
    }
    if (result) {
      // A handler's answer, which the control must clear.
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(u"answer");
    }
    browser_->RecordSinkCall(std::move(call));
    return S_OK;
  }

 private:
  void* CastTo(REFIID iid) override {
    // The connection point may ask for the event interface by its own identifier; a dispatch
    // interface is called through IDispatch, so the same pointer answers.
    return iid == IID_IDispatch || iid == events_ ? static_cast<IDispatch*>(this) : nullptr;
  }

  AxBrowser* const browser_;
  const int index_;
  const IID events_;
  const com::ScopedComPtr<ITypeInfo> events_info_;
};

LRESULT CALLBACK PageWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

AxBrowser::AxBrowser() = default;

AxBrowser::~AxBrowser() { Unload(); }

bool AxBrowser::Load(const std::string& module_path) {
  module_ = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return module_ != nullptr;
}

// The control goes before dlclose, since its code lives in the module and a release after that
// could jump into unmapped memory. The cleared members let a second call, such as the
// destructor's, pass without unloading twice.
void AxBrowser::Unload() {
  ReleaseControl();
  sinks_.clear();
  site_.Release();
  DestroyPageWindow();
  if (module_) dlclose(module_);
  module_ = nullptr;
}

void AxBrowser::DestroyPageWindow() {
  // The window goes first: a class can't be unregistered while a window of it exists. page_class_
  // is tested by itself because Create can fail between the registration and the window.
  if (page_window_) DestroyWindow(page_window_);
  if (!page_class_.empty()) UnregisterClassW(page_class_.c_str(), GetModuleHandleW(nullptr));
  page_window_ = nullptr;
  page_class_.clear();
}

void* AxBrowser::Symbol(const char* name) const {
  return module_ ? dlsym(module_, name) : nullptr;
}

HRESULT AxBrowser::Create(const CLSID& clsid, const std::string& page_url,
                          Activation activation) {
  auto get_class_object =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(Symbol("DllGetClassObject"));
  if (!get_class_object) return E_FAIL;
  com::ScopedComPtr<IClassFactory> factory;
  HRESULT hr = get_class_object(clsid, IID_IClassFactory, factory.ReceiveVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_IUnknown, control_.ReceiveVoid());
  if (FAILED(hr)) return hr;
  com::ScopedComPtr<IOleContainer> document(new PageDocument(base::UTF8ToUTF16(page_url)));
  DestroyPageWindow();
  if (activation == Activation::kWindowed) {
    // The browser's address makes the class name unique among live browsers in the process, for
    // example AxBrowserPage_4096 for one at 0x1000.
    page_class_ = base::ASCIIToUTF16(
        "AxBrowserPage_" + base::Uint64ToString(reinterpret_cast<uintptr_t>(this)));
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &PageWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = page_class_.c_str();
    if (!RegisterClassExW(&window_class)) return E_FAIL;
    page_window_ = CreateWindowExW(0, page_class_.c_str(), nullptr, WS_VISIBLE, 0, 0, 700, 500,
                                   nullptr, nullptr, window_class.hInstance, nullptr);
    if (!page_window_) return E_FAIL;
  }
  // page_window_ is null here for a windowless page. The callback holds a bare this pointer; the
  // counter it raises is atomic, so invalidations() may be read from another thread.
  site_.Reset(new PageSite(document.get(), page_window_, [this] { CountInvalidation(); }));
  com::ScopedComPtr<IOleObject> object;
  hr = object.QueryFrom(control_.get());
  if (SUCCEEDED(hr)) hr = object->SetClientSite(site_.get());
  return hr;
}

void AxBrowser::ReleaseControl() {
  if (control_) {
    com::ScopedComPtr<IOleObject> object;
    if (SUCCEEDED(object.QueryFrom(control_.get()))) {
      // Close comes while the site is still set, so the control can reach its container as it
      // shuts down; only then is the site taken away.
      object->Close(0);
      object->SetClientSite(nullptr);
    }
  }
  control_.Release();
}

HRESULT AxBrowser::ClassInterface(bool source, ITypeInfo** info) const {
  com::ScopedComPtr<IProvideClassInfo> provider;
  com::ScopedComPtr<ITypeInfo> coclass;
  HRESULT hr = control_ ? provider.QueryFrom(control_.get()) : E_FAIL;
  if (SUCCEEDED(hr)) hr = provider->GetClassInfo(coclass.Receive());
  if (FAILED(hr)) return hr;
  return com::FindImplementedInterface(
      coclass.get(), IMPLTYPEFLAG_FDEFAULT | (source ? IMPLTYPEFLAG_FSOURCE : 0), info);
}

HRESULT AxBrowser::DefaultInterface(ITypeInfo** info, IUnknown** instance) const {
  com::ScopedComPtr<ITypeInfo> found;
  IID iid = GUID_NULL;
  HRESULT hr = ClassInterface(/*source=*/false, found.Receive());
  if (SUCCEEDED(hr)) hr = com::TypeGuidOf(found.get(), &iid);
  // ITypeInfo::Invoke calls through the interface the type information describes, so the instance
  // must be the pointer for that very identifier. info is written only when every step has
  // succeeded, and the caller then owns both references.
  if (SUCCEEDED(hr)) hr = control_->QueryInterface(iid, reinterpret_cast<void**>(instance));
  if (SUCCEEDED(hr)) *info = found.Detach();
  return hr;
}

DWORD AxBrowser::Advise(const IID& events) {
  IID connect = events;
  com::ScopedComPtr<ITypeInfo> events_info;
  // On the class-info route the identifier passed in gives way to that of the default source
  // interface; on the other route events_info stays empty and calls are recorded without names.
  if (route_ == Route::kClassInfo &&
      (FAILED(ClassInterface(/*source=*/true, events_info.Receive())) ||
       FAILED(com::TypeGuidOf(events_info.get(), &connect))))
    return 0;
  com::ScopedComPtr<IConnectionPointContainer> container;
  com::ScopedComPtr<IConnectionPoint> point;
  if (!control_ || FAILED(container.QueryFrom(control_.get())) ||
      FAILED(container->FindConnectionPoint(connect, point.Receive())))
    return 0;
  // The index is the number of sinks connected so far, so a failed Advise uses none up. Unadvise
  // leaves the list as it is, which keeps later indexes distinct.
  com::ScopedComPtr<IDispatch> sink(new RecordingSink(this, static_cast<int>(sinks_.size()),
                                                      connect, events_info.get()));
  DWORD cookie = 0;
  if (FAILED(point->Advise(sink.get(), &cookie))) return 0;
  sinks_.push_back(sink);
  return cookie;
}

HRESULT AxBrowser::Unadvise(const IID& events, DWORD cookie) {
  com::ScopedComPtr<IConnectionPointContainer> container;
  com::ScopedComPtr<IConnectionPoint> point;
  if (!control_ || FAILED(container.QueryFrom(control_.get()))) return E_FAIL;
  const HRESULT hr = container->FindConnectionPoint(events, point.Receive());
  return FAILED(hr) ? hr : point->Unadvise(cookie);
}

HRESULT AxBrowser::Activate(const RECT& position) {
  com::ScopedComPtr<IOleObject> object;
  const HRESULT hr = object.QueryFrom(control_.get());
  if (FAILED(hr)) return hr;
  return object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, nullptr, &position);
}

HRESULT AxBrowser::Draw(HDC dc, const RECT& bounds) {
  com::ScopedComPtr<IViewObjectEx> view;
  const HRESULT hr = view.QueryFrom(control_.get());
  if (FAILED(hr)) return hr;
  const RECTL rect = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &rect, nullptr, nullptr,
                    0);
}

DISPID AxBrowser::IdOf(const std::string& method) {
  std::u16string name = base::UTF8ToUTF16(method);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (route_ == Route::kClassInfo) {
    com::ScopedComPtr<ITypeInfo> info;
    com::ScopedComPtr<IUnknown> instance;
    if (SUCCEEDED(DefaultInterface(info.Receive(), instance.Receive())))
      info->GetIDsOfNames(names, 1, &id);
    return id;
  }
  com::ScopedComPtr<IDispatch> dispatch;
  if (!control_ || FAILED(dispatch.QueryFrom(control_.get()))) return DISPID_UNKNOWN;
  dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

HRESULT AxBrowser::Call(const std::string& method, std::vector<VARIANT> args, VARIANT* result) {
  com::ScopedComPtr<IDispatch> dispatch;
  com::ScopedComPtr<ITypeInfo> info;
  com::ScopedComPtr<IUnknown> instance;
  // dispatch is filled on the IDispatch route alone, and that is what picks the Invoke below. A
  // name that isn't found still goes to Invoke, so hr is then the answer to the unknown
  // identifier.
  HRESULT hr = !control_                     ? E_FAIL
               : route_ == Route::kDispatch ? dispatch.QueryFrom(control_.get())
                                            : DefaultInterface(info.Receive(), instance.Receive());
  const DISPID id = IdOf(method);
  if (SUCCEEDED(hr)) {
    // Automation wants the last argument first: Launch("123", "7", null) goes out as null, "7",
    // "123".
    std::reverse(args.begin(), args.end());
    DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT out;
    VariantInit(&out);
    UINT argument_error = 0;
    hr = dispatch ? dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                     &out, nullptr, &argument_error)
                  : info->Invoke(instance.get(), id, DISPATCH_METHOD, &params, &out, nullptr,
                                 &argument_error);
    // VariantCopy clears its target first, so the caller must have initialised result; it
    // duplicates a string, so out can be cleared next.
    if (result) VariantCopy(result, &out);
    VariantClear(&out);
  }
  // Call owns the arguments' contents and frees them on failure too, so the caller must not clear
  // its own copies.
  for (VARIANT& arg : args) VariantClear(&arg);
  return hr;
}

bool AxBrowser::CopyControlWindow(HDC dc, int x, int y) const {
  const HWND window = control_window();
  RECT client = {0, 0, 0, 0};
  HDC window_dc = window && GetClientRect(window, &client) ? GetDC(window) : nullptr;
  if (!window_dc) return false;
  // A client rectangle starts at 0, 0, so right and bottom are its width and height; equal sizes
  // on both sides mean no scaling.
  const bool copied = StretchBlt(dc, x, y, client.right, client.bottom, window_dc, 0, 0,
                                 client.right, client.bottom, SRCCOPY);
  ReleaseDC(window, window_dc);
  return copied;
}

HWND AxBrowser::control_window() const {
  com::ScopedComPtr<IOleInPlaceObjectWindowless> in_place;
  HWND window = nullptr;
  if (control_ && SUCCEEDED(in_place.QueryFrom(control_.get()))) in_place->GetWindow(&window);
  return window;
}

std::vector<SinkCall> AxBrowser::sink_calls() const {
  std::lock_guard<std::mutex> hold(record_lock_);
  return sink_calls_;
}

size_t AxBrowser::sink_call_count() const {
  std::lock_guard<std::mutex> hold(record_lock_);
  return sink_calls_.size();
}

void AxBrowser::RecordSinkCall(SinkCall call) {
  {
    std::lock_guard<std::mutex> hold(record_lock_);
    // Copied, not moved, since the handler needs the call below. The handler runs with the lock
    // released, so it may call sink_calls(), which takes the same mutex.
    sink_calls_.push_back(call);
  }
  if (sink_handler_) sink_handler_(call);
}

VARIANT TextArgument(const std::u16string& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The explicit length keeps zeros inside the text. The string belongs to whoever holds the
  // VARIANT; passed to Call, it is freed there.
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

VARIANT NullTextArgument() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  return v;
}

VARIANT LongArgument(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT DoubleArgument(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

VARIANT BoolArgument(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a true that reaches a sink is recorded as "-1".
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

}  // namespace browser_host
