// The ActiveX control ZazoDodazeva: the page's scripting object in the container. Each page
// method goes to the control's launcher context; each launcher event comes back through the
// control's HostProvider and is fired to every sink of DZazoDodazevaEvents. The control draws
// the preview through the launcher's window handler: in place and windowless when the
// container offers it, otherwise in a child window of its own in the container's window, which
// repaints itself whenever the picture changes.
//
// Interfaces: IZazoDodazeva (and IDispatch through the type information of the compiled-in
// type library), IObjectWithSite, IObjectSafety, IOleObject, IOleInPlaceObjectWindowless,
// IViewObjectEx, ISupportErrorInfo, IConnectionPointContainer with the event connection point,
// IProvideClassInfo2 with the coclass's type information. Persistence, property pages, quick
// activation, data transfer and the in-place active object are not offered: no container here
// asks for them.
//
// Site lock: every method but GetVersion acts only for a page whose URL (the document's "URL"
// of the client site's container) is on the deployment's page domains.
//
// Apartment-threaded: every call comes on the browser's UI thread. A page that releases the
// control while the control fires an event (a sink's handler) does not end it there: the
// control then goes once the UI thread's current task is done, since the launcher that raised
// the event is still on the stack.
#ifndef PLUGINS_ACTIVEX_ZAZO_DODAZEVA_H_
#define PLUGINS_ACTIVEX_ZAZO_DODAZEVA_H_

#include <memory>
#include <string>

#include "platform/com/control/connection_point.h"
#include "platform/com/control/control_window.h"
#include "platform/com/control/module_lock.h"
#include "platform/com/ole_control.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/type_information.h"
#include "plugins/activex/izazo_dodazeva.h"

namespace launcher {
class LaunchContext;
}

namespace activex {

class HostProvider;

class ZazoDodazeva : public IZazoDodazeva,
                     public IObjectWithSite,
                     public IObjectSafety,
                     public IOleObject,
                     public IOleInPlaceObjectWindowless,
                     public IViewObjectEx,
                     public ISupportErrorInfo,
                     public IConnectionPointContainer,
                     public IProvideClassInfo2 {
 public:
  // The class factory's creation function: a new control answering `iid`.
  static HRESULT Create(REFIID iid, void** object);

  // Fires one event to every sink, with the arguments in automation's reverse order.
  void FireEvent(DISPID id, VARIANT* arguments, UINT count);
  // The view changed: repaint in the container.
  void FireViewChange();

  // While one lives, a last Release leaves the control to a task of the UI thread.
  class EventScope {
   public:
    explicit EventScope(ZazoDodazeva* control);
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

   private:
    ZazoDodazeva* const control_;
  };

  bool in_place_active() const { return in_place_active_; }
  bool windowless() const { return windowless_; }
  const RECT& position() const { return position_; }
  // The control's own window while it is active in place with one; null otherwise.
  HWND window() const { return window_ ? window_->handle() : nullptr; }

  // IUnknown:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch, answered from IZazoDodazeva's type information. Its one type information is
  // that of IZazoDodazeva (DISP_E_BADINDEX for any other index).
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argument_error) override;

  // IZazoDodazeva:
  HRESULT Launch(BSTR uid, BSTR room, BSTR command) override;
  HRESULT GetVersion(BSTR* version) override;
  HRESULT SetDevice(LONG vid, LONG aid, BSTR encoder_params) override;
  HRESULT StartPreview(VARIANT_BOOL start) override;
  HRESULT StartLive(BSTR json) override;
  HRESULT StopLive() override;
  HRESULT GetLiveStream(BSTR* stream) override;
  HRESULT SetVolume(double volume) override;
  HRESULT SetGain(double gain) override;
  HRESULT SetEqualizerMode(LONG mode) override;
  HRESULT GetSystemInfo(BSTR* system_info) override;
  HRESULT SendIMMessage(BSTR json) override;
  HRESULT StartLiveByAlias(BSTR json) override;
  HRESULT SetInfo(BSTR json) override;
  HRESULT SetDeviceV2(LONG vid, LONG aid, LONG sid, BSTR encoder_params) override;
  HRESULT PlayRtpByAlias(BSTR json, BSTR params) override;
  HRESULT SetPlayVolume(double volume) override;
  HRESULT SetAudioCaptureDevice(LONG aid) override;
  HRESULT SetSpeakerDevice(LONG sid) override;
  HRESULT SetMixerOpen(VARIANT_BOOL status) override;
  HRESULT StopPlayRtp() override;

  // IObjectWithSite:
  HRESULT SetSite(IUnknown* site) override;
  HRESULT GetSite(REFIID iid, void** site) override;

  // IObjectSafety: the one option offered for every interface of the object is
  // INTERFACESAFE_FOR_UNTRUSTED_CALLER; asking for any other fails with E_FAIL.
  HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

  // IOleObject:
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT SetHostNames(LPCOLESTR application, LPCOLESTR object) override;
  HRESULT Close(DWORD save_option) override;
  HRESULT SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT GetClipboardData(DWORD reserved, IDataObject** data) override;
  HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent,
                 LPCRECT position) override;
  HRESULT EnumVerbs(IEnumOLEVERB** verbs) override;
  HRESULT Update() override;
  HRESULT IsUpToDate() override;
  HRESULT GetUserClassID(CLSID* clsid) override;
  HRESULT GetUserType(DWORD form, LPOLESTR* user_type) override;
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT Unadvise(DWORD connection) override;
  HRESULT EnumAdvise(IEnumSTATDATA** advise) override;
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT SetColorScheme(LOGPALETTE* palette) override;

  // IOleWindow, IOleInPlaceObject, IOleInPlaceObjectWindowless. GetWindow answers the
  // control's own window, E_FAIL when it has none (windowless or not active).
  HRESULT GetWindow(HWND* window) override;
  HRESULT ContextSensitiveHelp(BOOL enter) override;
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override;
  HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT ReactivateAndUndo() override;
  HRESULT OnWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  HRESULT GetDropTarget(IDropTarget** target) override;

  // IViewObject, IViewObject2, IViewObjectEx:
  HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
               HDC target_device, HDC draw, LPCRECTL bounds, LPCRECTL meta_bounds,
               ContinueDrawing keep_going, ULONG_PTR keep_going_argument) override;
  HRESULT GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                      HDC target_device, LOGPALETTE** colors) override;
  HRESULT Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) override;
  HRESULT Unfreeze(DWORD freeze) override;
  HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) override;
  HRESULT GetRect(DWORD aspect, RECTL* rect) override;
  HRESULT GetViewStatus(DWORD* status) override;
  HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG close_hint,
                        DWORD* hit) override;
  HRESULT QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG close_hint,
                       DWORD* hit) override;
  HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC target_device,
                           void* extent_info, SIZEL* size) override;

  // ISupportErrorInfo: S_OK for IZazoDodazeva, S_FALSE for every other interface.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // IConnectionPointContainer: the one connection point is DZazoDodazevaEvents'.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // IProvideClassInfo2: the type information of the coclass ZazoDodazeva, and its default
  // source interface (DZazoDodazevaEvents) read from it.
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(DWORD kind, GUID* guid) override;

 private:
  ZazoDodazeva();
  virtual ~ZazoDodazeva();
  ZazoDodazeva(const ZazoDodazeva&) = delete;
  ZazoDodazeva& operator=(const ZazoDodazeva&) = delete;

  void* CastTo(REFIID iid);
  // The task of a release that came while an event was fired.
  void ReleaseLater();
  // The page's URL, from the document of the client site (or of the site when the container
  // gave only that); empty when there is none.
  std::string PageUrl();
  // Whether the page may call `method` (the site lock).
  bool PageMayCall(const char* method);
  // The framework's in-place activation at `position`.
  HRESULT ActivateInPlace(LPCRECT position);
  // Without windowless activation: the control's own window in the site's window.
  HRESULT CreateOwnWindow(IOleInPlaceSite* site);
  // The type information of the type library's type `guid`; the library is loaded once.
  HRESULT TypeInfoOf(REFGUID guid, ITypeInfo** info);
  void TakeContainerWindow();
  void ReleaseContainerDc();

  com::ScopedModuleObject module_object_;
  ULONG references_ = 0;
  int event_depth_ = 0;

  com::ScopedComPtr<IUnknown> site_;
  com::ScopedComPtr<IOleClientSite> client_site_;
  com::ScopedComPtr<IOleInPlaceSite> in_place_site_;
  com::ScopedComPtr<IAdviseSink> view_advise_;
  DWORD view_advise_aspects_ = 0;
  DWORD view_advise_flags_ = 0;
  DWORD safety_enabled_ = 0;
  bool in_place_active_ = false;
  bool windowless_ = false;
  SIZEL extent_;
  com::ConnectionPoint events_;
  std::unique_ptr<com::ControlWindow> window_;
  com::ScopedComPtr<ITypeLib> type_library_;

  // Members the control adds to the framework's, in their order.
  HWND container_window_ = nullptr;
  HDC container_dc_ = nullptr;
  RECT position_ = {0, 0, 0, 0};
  std::unique_ptr<launcher::LaunchContext> context_;
  std::unique_ptr<HostProvider> host_provider_;
};

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_ZAZO_DODAZEVA_H_
