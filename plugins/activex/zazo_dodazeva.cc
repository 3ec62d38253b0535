/*
 * An ActiveX control through which script in a web page drives a launcher context. A script call
 * enters at Invoke, is matched to a method through the type library, and, GetVersion apart,
 * reaches the context only if the URL of the page passes the site lock. Activation starts in
 * DoVerb, which needs a client site, sets the control up with its own window or windowless, and
 * then gives the context's window handler a device context and a rectangle. Painting ends in that
 * same handler, whether it starts from the control's window or from Draw. The reference count
 * decides the lifetime, but deletion waits while an event is being raised.
 */
#include "plugins/activex/zazo_dodazeva.h"

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "platform/com/class_information.h"
#include "platform/com/type_library.h"
#include "plugins/activex/bstr_text.h"
#include "plugins/activex/host_provider.h"
#include "plugins/activex/quillet_ids.h"
#include "plugins/activex/registry_scripts.h"
#include "plugins/activex/type_library_data.h"
#include "plugins/launcher/launch_context.h"
#include "plugins/launcher/page_site_lock.h"
#include "plugins/launcher/window_handler.h"

namespace activex {

namespace {

constexpr char16_t kVersion[] = u"6.0.0.1";
// The one option bit the control accepts: GetInterfaceSafetyOptions reports it, and
// SetInterfaceSafetyOptions refuses a mask holding any other.
constexpr DWORD kSupportedSafety = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
constexpr DWORD kMiscStatus = 131473;
constexpr DWORD kViewStatusOpaque = 1;
constexpr DWORD kHitResultHit = 3;
// 520 x 390 pixels at 96 dots per inch, in hundredths of a millimetre.
constexpr SIZEL kDefaultExtent = {13758, 10319};

}  // namespace

// static
HRESULT ZazoDodazeva::Create(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // QueryInterface runs under a temporary reference. On success the final Release leaves the
  // caller's reference alone; on failure it drops the last one and deletes the control, so nothing
  // leaks and *object stays null.
  ZazoDodazeva* control = new ZazoDodazeva;
  control->AddRef();
  const HRESULT hr = control->QueryInterface(iid, object);
  control->Release();
  return hr;
}

// The context is created in the body because it takes a raw pointer to the provider, which must
// exist by then. The default size follows from 2540 hundredths of a millimetre to the inch: 520 *
// 2540 / 96 = 13758.3 and 390 * 2540 / 96 = 10318.75, rounded to 13758 and 10319.
ZazoDodazeva::ZazoDodazeva()
    : extent_(kDefaultExtent),
      events_(static_cast<IZazoDodazeva*>(this), this, DIID_DZazoDodazevaEvents),
      host_provider_(std::make_unique<HostProvider>(this)) {
  context_ = launcher::CreateLaunchContext(host_provider_.get());
}

ZazoDodazeva::~ZazoDodazeva() {
  // The window paints through the context, so it goes before it.
  window_.reset();
  // The provider first: the context's destructor detaches it, so no event reaches a
  // provider that is gone.
  host_provider_.reset();
  context_.reset();
  // The device context is the last thing given back, since the launcher context was handed it in
  // DoVerb and may hold it until it is destroyed.
  ReleaseContainerDc();
}

// ---- IUnknown ----

void* ZazoDodazeva::CastTo(REFIID iid) {
  // Each interface base has its own address inside the object, so the cast must name the right
  // base before the result becomes a void pointer. IUnknown has to give the same pointer every
  // time, because COM compares it to tell whether two interfaces belong to one object. No
  // reference is added here, which lets the safety methods use this as a plain test of support.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IZazoDodazeva)
    return static_cast<IZazoDodazeva*>(this);
  if (iid == IID_IObjectWithSite) return static_cast<IObjectWithSite*>(this);
  if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
  if (iid == IID_IOleObject) return static_cast<IOleObject*>(this);
  // The windowless interface derives from the other two, so one pointer serves all three ids. The
  // view interfaces and the class information pair below work the same way.
  if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject ||
      iid == IID_IOleInPlaceObjectWindowless)
    return static_cast<IOleInPlaceObjectWindowless*>(this);
  if (iid == IID_IViewObject || iid == IID_IViewObject2 || iid == IID_IViewObjectEx)
    return static_cast<IViewObjectEx*>(this);
  if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
  if (iid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
  if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
    return static_cast<IProvideClassInfo2*>(this);
  return nullptr;
}

HRESULT ZazoDodazeva::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = CastTo(iid);
  if (!*object) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG ZazoDodazeva::AddRef() { return ++references_; }

// Deletes the control when the count reaches zero, unless an event is in progress. A return of 0
// therefore does not mean that the object is already gone.
ULONG ZazoDodazeva::Release() {
  const ULONG left = --references_;
  if (left > 0) return left;
  if (event_depth_ > 0) {
    // The launcher that raised the event is still running on this thread: the control stays
    // until a task of its own, which holds the one reference left.
    references_ = 1;
    MessageLoop::current()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("ZazoDodazeva::Release"),
        base::Bind(&ZazoDodazeva::ReleaseLater, base::Unretained(this)));
    return 0;
  }
  delete this;
  return 0;
}

// Goes through Release instead of deleting directly. If the task runs in a nested message loop
// while an event is still in progress, Release simply posts another one.
void ZazoDodazeva::ReleaseLater() { Release(); }

// Marks an event in progress for as long as the scope lives. It is a count and not a flag, so
// events may nest: with two scopes open, the end of the inner one leaves 1 and deletion is still
// put off. The scope writes to the control when it ends, which works because Release does not
// delete while the depth is above zero.
ZazoDodazeva::EventScope::EventScope(ZazoDodazeva* control) : control_(control) {
  ++control_->event_depth_;
}

ZazoDodazeva::EventScope::~EventScope() { --control_->event_depth_; }

// ---- Events and drawing ----

void ZazoDodazeva::FireEvent(DISPID id, VARIANT* arguments, UINT count) {
  events_.Fire(id, arguments, count);
}

// Asks for a repaint by the first route that applies: the control's own window, the windowless
// site, or the advise sink. A windowless site that cannot be queried falls through to the sink.
void ZazoDodazeva::FireViewChange() {
  if (in_place_active_ && window_) {
    window_->Invalidate();
    return;
  }
  if (in_place_active_ && windowless_) {
    com::ScopedComPtr<IOleInPlaceSiteWindowless> windowless;
    if (SUCCEEDED(windowless.QueryFrom(in_place_site_.get()))) {
      // Without a window the control is just a part of the container's window, so the rectangle is
      // the one the container gave it.
      windowless->InvalidateRect(&position_, TRUE);
      return;
    }
  }
  // No window of its own: the container learns it through the view's advise sink.
  if (view_advise_) {
    // The local pointer holds its own reference, as the sink may call SetAdvise from inside the
    // notification and replace the member. The index -1 stands for the whole view.
    com::ScopedComPtr<IAdviseSink> sink = view_advise_;
    sink->OnViewChange(DVASPECT_CONTENT, -1);
  }
}

// ---- The site lock ----

std::string ZazoDodazeva::PageUrl() {
  com::ScopedComPtr<IOleClientSite> site = client_site_;
  // A container may supply its site through IOleObject or through IObjectWithSite; the client site
  // is preferred and the other is the fallback.
  if (!site && site_) site.QueryFrom(site_.get());
  if (!site) return std::string();
  com::ScopedComPtr<IOleContainer> container;
  if (FAILED(site->GetContainer(container.Receive())) || !container) return std::string();
  com::ScopedComPtr<IDispatch> document;
  if (FAILED(document.QueryFrom(container.get()))) return std::string();
  // The name sits in a writable array because LPOLESTR is not a pointer to const.
  char16_t url_name[] = u"URL";
  LPOLESTR names[] = {url_name};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(document->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
    return std::string();
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT url;
  VariantInit(&url);
  const HRESULT hr = document->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                      &none, &url, nullptr, nullptr);
  // The text is copied out before VariantClear frees the string. A property of any other type
  // counts as no URL.
  std::string text = SUCCEEDED(hr) && url.vt == VT_BSTR ? Utf8FromBstr(url.bstrVal) : "";
  VariantClear(&url);
  return text;
}

// The URL is read again on each call and not cached, so the answer follows the document that the
// container holds at that moment.
bool ZazoDodazeva::PageMayCall(const char* method) {
  return launcher::PageMayCall(PageUrl(), method);
}

// ---- IDispatch ----

HRESULT ZazoDodazeva::TypeInfoOf(REFGUID guid, ITypeInfo** info) {
  // The library is loaded at the first request and kept for later ones. Both the dispatch
  // interface and the coclass are looked up in it by GUID.
  if (!type_library_) {
    const HRESULT hr = com::LoadTypeLibrary(QuilletTypeLibrary(), type_library_.Receive());
    if (FAILED(hr)) return hr;
  }
  return type_library_->GetTypeInfoOfGuid(guid, info);
}

HRESULT ZazoDodazeva::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT ZazoDodazeva::GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Index 0 is the only valid one, in step with the count of 1 from GetTypeInfoCount.
  if (index != 0) return DISP_E_BADINDEX;
  return TypeInfoOf(IID_IZazoDodazeva, info);
}

HRESULT ZazoDodazeva::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID /*locale*/,
                                    DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  // An empty request succeeds before the pointers are checked, so they may be null when count is
  // 0.
  if (count == 0) return S_OK;
  if (!names || !ids) return E_POINTER;
  com::ScopedComPtr<ITypeInfo> info;
  const HRESULT hr = TypeInfoOf(IID_IZazoDodazeva, info.Receive());
  return FAILED(hr) ? hr : info->GetIDsOfNames(names, count, ids);
}

HRESULT ZazoDodazeva::Invoke(DISPID id, REFIID iid, LCID /*locale*/, WORD flags,
                             DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                             UINT* argument_error) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  // The page may release the control from inside a method; it lives to the end of the call.
  com::ScopedComPtr<IZazoDodazeva> hold(this);
  com::ScopedComPtr<ITypeInfo> info;
  const HRESULT hr = TypeInfoOf(IID_IZazoDodazeva, info.Receive());
  if (FAILED(hr)) return hr;
  // The type information calls through the vtable that the type library describes, so the pointer
  // must be the IZazoDodazeva one. It also unpacks the arguments and converts them to the declared
  // parameter types.
  return info->Invoke(static_cast<IZazoDodazeva*>(this), id, flags, params, result, exception,
                      argument_error);
}

// ---- IZazoDodazeva ----

HRESULT ZazoDodazeva::Launch(BSTR uid, BSTR room, BSTR command) {
  // A refused call is dropped and S_OK is still returned, so script sees no error. The other
  // methods behind the lock do the same.
  if (PageMayCall("Launch"))
    context_->Launch({Utf8FromBstr(uid), Utf8FromBstr(room), Utf8FromBstr(command)});
  return S_OK;
}

HRESULT ZazoDodazeva::GetVersion(BSTR* version) {
  // Not behind the site lock, so any page can ask for the version. The caller owns the string and
  // must free it.
  if (version) *version = SysAllocString(kVersion);
  return S_OK;
}

HRESULT ZazoDodazeva::SetDevice(LONG vid, LONG aid, BSTR encoder_params) {
  if (PageMayCall("SetDevice")) context_->SetDevice(vid, aid, Utf8FromBstr(encoder_params));
  return S_OK;
}

HRESULT ZazoDodazeva::StartPreview(VARIANT_BOOL start) {
  // VARIANT_TRUE is -1, not 1, so the test is against zero; a comparison with TRUE would read it
  // as false.
  if (PageMayCall("StartPreview")) context_->StartPreview(start != 0);
  return S_OK;
}

HRESULT ZazoDodazeva::StartLive(BSTR json) {
  if (PageMayCall("StartLive")) context_->StartLive(Utf8FromBstr(json));
  return S_OK;
}

HRESULT ZazoDodazeva::StopLive() {
  if (PageMayCall("StopLive")) context_->StopLive();
  return S_OK;
}

HRESULT ZazoDodazeva::GetLiveStream(BSTR* stream) {
  if (!stream) return S_OK;
  *stream = BstrFromUtf8(PageMayCall("GetLiveStream") ? context_->GetLiveStream() : "");
  return S_OK;
}

HRESULT ZazoDodazeva::SetVolume(double volume) {
  if (PageMayCall("SetVolume")) context_->SetVolume(volume);
  return S_OK;
}

HRESULT ZazoDodazeva::SetGain(double gain) {
  if (PageMayCall("SetGain")) context_->SetGain(gain);
  return S_OK;
}

HRESULT ZazoDodazeva::SetEqualizerMode(LONG mode) {
  if (PageMayCall("SetEqualizerMode")) context_->SetEqualizerMode(mode);
  return S_OK;
}

HRESULT ZazoDodazeva::GetSystemInfo(BSTR* system_info) {
  if (!system_info) return S_OK;
  *system_info = BstrFromUtf8(PageMayCall("GetSystemInfo") ? context_->GetSystemInfo() : "");
  return S_OK;
}

HRESULT ZazoDodazeva::SendIMMessage(BSTR json) {
  if (PageMayCall("SendIMMessage")) context_->SendIMMessage(Utf8FromBstr(json));
  return S_OK;
}

HRESULT ZazoDodazeva::StartLiveByAlias(BSTR json) {
  if (PageMayCall("StartLiveByAlias")) context_->StartLiveByAlias(Utf8FromBstr(json));
  return S_OK;
}

HRESULT ZazoDodazeva::SetInfo(BSTR json) {
  if (PageMayCall("SetInfo")) context_->SetInfo(Utf8FromBstr(json));
  return S_OK;
}

HRESULT ZazoDodazeva::SetDeviceV2(LONG vid, LONG aid, LONG sid, BSTR encoder_params) {
  if (PageMayCall("SetDeviceV2"))
    context_->SetDeviceV2(vid, aid, sid, Utf8FromBstr(encoder_params));
  return S_OK;
}

HRESULT ZazoDodazeva::PlayRtpByAlias(BSTR json, BSTR params) {
  if (PageMayCall("PlayRtpByAlias"))
    context_->PlayRtpByAlias(Utf8FromBstr(json), Utf8FromBstr(params));
  return S_OK;
}

HRESULT ZazoDodazeva::SetPlayVolume(double volume) {
  if (PageMayCall("SetPlayVolume")) context_->SetPlayVolume(volume);
  return S_OK;
}

HRESULT ZazoDodazeva::SetAudioCaptureDevice(LONG aid) {
  if (PageMayCall("SetAudioCaptureDevice")) context_->SetAudioCaptureDevice(aid);
  return S_OK;
}

HRESULT ZazoDodazeva::SetSpeakerDevice(LONG sid) {
  if (PageMayCall("SetSpeakerDevice")) context_->SetSpeakerDevice(sid);
  return S_OK;
}

HRESULT ZazoDodazeva::SetMixerOpen(VARIANT_BOOL status) {
  if (PageMayCall("SetMixerOpen")) context_->SetMixerOpen(status != 0);
  return S_OK;
}

HRESULT ZazoDodazeva::StopPlayRtp() {
  if (PageMayCall("StopPlayRtp")) context_->StopPlayRtp();
  return S_OK;
}

// ---- IObjectWithSite ----

HRESULT ZazoDodazeva::SetSite(IUnknown* site) {
  // Replaces the previous site; a null site clears it, after which GetSite returns E_FAIL.
  site_.Reset(site);
  return S_OK;
}

HRESULT ZazoDodazeva::GetSite(REFIID iid, void** site) {
  if (!site) return E_POINTER;
  *site = nullptr;
  if (!site_) return E_FAIL;
  return site_->QueryInterface(iid, site);
}

// ---- IObjectSafety ----

HRESULT ZazoDodazeva::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  // Both outputs are already zero here, so an unsupported interface leaves no stale options with
  // the caller.
  if (!CastTo(iid)) return E_NOINTERFACE;
  *supported = kSupportedSafety;
  *enabled = safety_enabled_ & kSupportedSafety;
  return S_OK;
}

HRESULT ZazoDodazeva::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  if ((mask & ~kSupportedSafety) != 0) return E_FAIL;
  if (!CastTo(iid)) return E_NOINTERFACE;
  // Only bits named in the mask change. With mask 1, enabled 1 sets the bit and enabled 0 clears
  // it; with mask 0 the stored value stays as it was. The setting is one for the whole control,
  // not one per interface.
  safety_enabled_ = (safety_enabled_ & ~mask) | (enabled & mask);
  return S_OK;
}

// ---- IOleObject ----

HRESULT ZazoDodazeva::SetClientSite(IOleClientSite* site) {
  client_site_.Reset(site);
  return S_OK;
}

HRESULT ZazoDodazeva::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = client_site_.get();
  // The caller receives a reference of its own. With no client site the result is null and still
  // S_OK.
  if (*site) (*site)->AddRef();
  return S_OK;
}

HRESULT ZazoDodazeva::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT ZazoDodazeva::Close(DWORD /*save_option*/) {
  InPlaceDeactivate();
  return S_OK;
}

HRESULT ZazoDodazeva::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT ZazoDodazeva::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT ZazoDodazeva::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

void ZazoDodazeva::ReleaseContainerDc() {
  // ReleaseDC needs the window the device context came from, so the two members must stay a pair.
  if (container_dc_) ReleaseDC(container_window_, container_dc_);
  container_dc_ = nullptr;
}

void ZazoDodazeva::TakeContainerWindow() {
  com::ScopedComPtr<IOleInPlaceSite> site;
  if (!client_site_ || FAILED(site.QueryFrom(client_site_.get()))) return;
  HWND window = nullptr;
  if (FAILED(site->GetWindow(&window))) return;
  // The old device context goes back before container_window_ is overwritten, otherwise it would
  // be released against the wrong window. If the site gives no window, the earlier pair is left in
  // place.
  ReleaseContainerDc();
  container_window_ = window;
  container_dc_ = ::GetDC(window);
}

HRESULT ZazoDodazeva::CreateOwnWindow(IOleInPlaceSite* site) {
  HWND parent = nullptr;
  if (FAILED(site->GetWindow(&parent)) || !parent) return E_FAIL;
  // The callback captures this and looks up the context at each paint, so the window must not
  // outlive the context.
  window_ = com::ControlWindow::Create(parent, position_, [this](HDC dc, const RECT& client) {
    context_->GetWindowHandler()->Paint(dc, &client);
  });
  return window_ ? S_OK : E_FAIL;
}

// The first activation negotiates with the site; a later one only moves the control. The position
// must not be null, which DoVerb checks.
HRESULT ZazoDodazeva::ActivateInPlace(LPCRECT position) {
  if (!client_site_) return E_UNEXPECTED;
  if (!in_place_active_) {
    com::ScopedComPtr<IOleInPlaceSiteWindowless> windowless;
    // Windowless needs both the interface and a plain S_OK. CanWindowlessActivate says no with
    // S_FALSE, which SUCCEEDED would accept; CanInPlaceActivate below is tested the same way.
    windowless_ = SUCCEEDED(windowless.QueryFrom(client_site_.get())) &&
                  windowless->CanWindowlessActivate() == S_OK;
    com::ScopedComPtr<IOleInPlaceSite> site;
    if (windowless_) {
      site.Reset(windowless.get());
    } else if (FAILED(site.QueryFrom(client_site_.get()))) {
      return E_NOINTERFACE;
    }
    if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
    HRESULT hr;
    if (windowless_) {
      BOOL no_redraw = FALSE;
      hr = windowless->OnInPlaceActivateEx(&no_redraw, ACTIVATE_WINDOWLESS);
    } else {
      hr = site->OnInPlaceActivate();
    }
    if (FAILED(hr)) return hr;
    position_ = *position;
    if (!windowless_) {
      hr = CreateOwnWindow(site.get());
      if (FAILED(hr)) {
        // The site has already been told of the activation, so a failed window has to be answered
        // with the matching deactivation.
        site->OnInPlaceDeactivate();
        return hr;
      }
    }
    // The site and the active flag are stored only after everything has succeeded, so after a
    // failure the next call starts the negotiation again.
    in_place_site_ = site;
    in_place_active_ = true;
    return S_OK;
  }
  SetObjectRects(position, nullptr);
  return S_OK;
}

HRESULT ZazoDodazeva::DoVerb(LONG verb, MSG* /*message*/, IOleClientSite* site, LONG /*index*/,
                             HWND /*parent*/, LPCRECT position) {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_INPLACEACTIVATE: {
      if (!position) return E_INVALIDARG;
      // The site passed with the verb is used only when SetClientSite has not provided one.
      if (site && !client_site_) client_site_.Reset(site);
      TakeContainerWindow();
      const HRESULT hr = ActivateInPlace(position);
      if (SUCCEEDED(hr)) {
        launcher::WindowInfo info;
        // The handler is given the container's device context here, not a window handle. It is
        // told only after activation succeeds, when position_ is up to date.
        info.window = container_dc_;
        info.rect = position_;
        context_->GetWindowHandler()->SetWindow(info);
      }
      return hr;
    }
    case OLEIVERB_HIDE:
      return InPlaceDeactivate();
    default:
      // Positive verbs are the control's own, and it defines none, so 7 gives
      // OLEOBJ_E_INVALIDVERB. Negative ones are predefined by OLE, so OLEIVERB_OPEN, which is -2,
      // gives E_NOTIMPL.
      return verb > 0 ? OLEOBJ_E_INVALIDVERB : E_NOTIMPL;
  }
}

HRESULT ZazoDodazeva::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs) *verbs = nullptr;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::Update() { return S_OK; }
HRESULT ZazoDodazeva::IsUpToDate() { return S_OK; }

HRESULT ZazoDodazeva::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_ZazoDodazeva;
  return S_OK;
}

HRESULT ZazoDodazeva::GetUserType(DWORD, LPOLESTR* user_type) {
  if (user_type) *user_type = nullptr;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::SetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  extent_ = *size;
  return S_OK;
}

HRESULT ZazoDodazeva::GetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  *size = extent_;
  return S_OK;
}

HRESULT ZazoDodazeva::Advise(IAdviseSink*, DWORD* connection) {
  if (connection) *connection = 0;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::Unadvise(DWORD) { return E_NOTIMPL; }

HRESULT ZazoDodazeva::EnumAdvise(IEnumSTATDATA** advise) {
  if (advise) *advise = nullptr;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

HRESULT ZazoDodazeva::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- IOleWindow, IOleInPlaceObject(Windowless) ----

HRESULT ZazoDodazeva::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = this->window();
  // A windowless or inactive control has no handle to give, which is reported as a failure.
  return *window ? S_OK : E_FAIL;
}

HRESULT ZazoDodazeva::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT ZazoDodazeva::InPlaceDeactivate() {
  if (!in_place_active_) return S_OK;
  // The flag is cleared first, so a site that calls back into this method returns at once. The
  // site is moved to a local for the same reason: the member is empty, yet the site lives through
  // its own notification.
  in_place_active_ = false;
  window_.reset();
  com::ScopedComPtr<IOleInPlaceSite> site = std::move(in_place_site_);
  com::ScopedComPtr<IOleInPlaceSiteWindowless> windowless;
  if (windowless_ && SUCCEEDED(windowless.QueryFrom(site.get())))
    windowless->OnInPlaceDeactivateEx(TRUE);
  else
    site->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT ZazoDodazeva::UIDeactivate() { return S_OK; }

HRESULT ZazoDodazeva::SetObjectRects(LPCRECT position, LPCRECT /*clip*/) {
  if (!position) return E_POINTER;
  position_ = *position;
  // With no window, storing the rectangle is enough; FireViewChange uses it for the next
  // invalidation.
  if (window_) window_->Move(position_);
  return S_OK;
}

HRESULT ZazoDodazeva::ReactivateAndUndo() { return E_NOTIMPL; }

HRESULT ZazoDodazeva::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result) *result = 0;
  // S_FALSE tells the container that the message was not handled, so it goes on with its default
  // processing.
  return S_FALSE;
}

HRESULT ZazoDodazeva::GetDropTarget(IDropTarget** target) {
  if (target) *target = nullptr;
  return E_NOTIMPL;
}

// ---- IViewObject, IViewObject2, IViewObjectEx ----

HRESULT ZazoDodazeva::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw,
                           LPCRECTL bounds, LPCRECTL, ContinueDrawing, ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
  if (!draw || !bounds) return E_INVALIDARG;
  // RECTL and RECT are distinct types with the same members, so the bounds are copied over for the
  // handler. Drawing does not require the control to be active.
  const RECT rect = *bounds;
  context_->GetWindowHandler()->Paint(draw, &rect);
  return S_OK;
}

HRESULT ZazoDodazeva::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (colors) *colors = nullptr;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze) *freeze = 0;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::Unfreeze(DWORD) { return E_NOTIMPL; }

HRESULT ZazoDodazeva::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  // There is room for one sink, so a new one replaces the old, and null ends the notifications.
  view_advise_.Reset(sink);
  view_advise_aspects_ = aspects;
  view_advise_flags_ = flags;
  return S_OK;
}

HRESULT ZazoDodazeva::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  // Each output is optional; a sink that is returned carries a reference for the caller.
  if (aspects) *aspects = view_advise_aspects_;
  if (flags) *flags = view_advise_flags_;
  if (sink) {
    *sink = view_advise_.get();
    if (*sink) (*sink)->AddRef();
  }
  return S_OK;
}

HRESULT ZazoDodazeva::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, SIZEL* size) {
  // Forwards to the IOleObject overload, so both interfaces report the one stored size.
  return GetExtent(aspect, size);
}

HRESULT ZazoDodazeva::GetRect(DWORD, RECTL*) { return E_NOTIMPL; }

HRESULT ZazoDodazeva::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = kViewStatusOpaque;
  return S_OK;
}

HRESULT ZazoDodazeva::QueryHitPoint(DWORD, LPCRECT, POINT, LONG, DWORD* hit) {
  if (!hit) return E_POINTER;
  *hit = kHitResultHit;
  return S_OK;
}

HRESULT ZazoDodazeva::QueryHitRect(DWORD, LPCRECT, LPCRECT, LONG, DWORD* hit) {
  if (!hit) return E_POINTER;
  *hit = kHitResultHit;
  return S_OK;
}

HRESULT ZazoDodazeva::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, void*, SIZEL*) {
  return E_NOTIMPL;
}

// ---- ISupportErrorInfo ----

HRESULT ZazoDodazeva::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == IID_IZazoDodazeva ? S_OK : S_FALSE;
}

// ---- IConnectionPointContainer ----

HRESULT ZazoDodazeva::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

HRESULT ZazoDodazeva::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (iid != DIID_DZazoDodazevaEvents) return CONNECT_E_NOCONNECTION;
  // The connection point is a member of the control, not a separate object, and the caller's
  // reference is added before its address is handed out.
  events_.AddRef();
  *point = &events_;
  return S_OK;
}

// ---- IProvideClassInfo2 ----

HRESULT ZazoDodazeva::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return TypeInfoOf(CLSID_ZazoDodazeva, info);
}

HRESULT ZazoDodazeva::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  // Only the id of the default event interface can be asked for; any other kind leaves GUID_NULL
  // in the output.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  com::ScopedComPtr<ITypeInfo> coclass;
  com::ScopedComPtr<ITypeInfo> source;
  HRESULT hr = GetClassInfo(coclass.Receive());
  if (SUCCEEDED(hr)) {
    // Goes from the coclass to the interface flagged as its default source, then reads that
    // interface's GUID. The answer comes from the type library, so the library must agree with the
    // id that FindConnectionPoint accepts.
    hr = com::FindImplementedInterface(coclass.get(),
                                       IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE,
                                       source.Receive());
  }
  return FAILED(hr) ? hr : com::TypeGuidOf(source.get(), guid);
}

}  // namespace activex
