// The interfaces between an ActiveX control and its container: creation (IClassFactory), the
// site (IObjectWithSite, IOleClientSite, IOleContainer), the object (IOleObject), in-place
// activation (IOleWindow, IOleInPlaceObject(Windowless), IOleInPlaceSite(Ex, Windowless)),
// drawing (IViewObject, IViewObject2, IViewObjectEx, IAdviseSink), events
// (IConnectionPointContainer, IConnectionPoint), safety (IObjectSafety), error information
// (ISupportErrorInfo) and class information (IProvideClassInfo2). Slots are in the order
// every container calls them by; entries neither side here uses are declared all the same, so
// the later ones keep their places.
#ifndef PLATFORM_COM_OLE_CONTROL_H_
#define PLATFORM_COM_OLE_CONTROL_H_

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/winstub/gdi_api.h"
#include "platform/winstub/win_types.h"

using RECTL = RECT;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPCRECTL = const RECTL*;
// As an extent of an object (SIZEL) the units are HIMETRIC, hundredths of a millimetre, and not
// pixels; 2540 of them make an inch.
struct SIZE {
  LONG cx;
  LONG cy;
};
using SIZEL = SIZE;
struct POINT {
  LONG x;
  LONG y;
};
// The types declared from here on without a body cross these interfaces only as pointers, so their
// layout is not needed. Code that reads a member or calls a function of one needs its full
// definition first.
struct MSG;
struct HRGN__;
using HRGN = HRGN__*;
struct DVTARGETDEVICE;
struct LOGPALETTE;
struct FORMATETC;
struct STGMEDIUM;
struct OLEINPLACEFRAMEINFO;
class IMoniker;
class IBindCtx;
class IDataObject;
class IEnumOLEVERB;
class IEnumSTATDATA;
class IEnumUnknown;
class IEnumConnections;
class IEnumConnectionPoints;
class IOleInPlaceFrame;
class IOleInPlaceUIWindow;
class IDropTarget;

inline constexpr GUID IID_NULL = GUID_NULL;

// ---- Creation ----
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000,
                                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
class IClassFactory : public IUnknown {
 public:
  // A non-null `outer` asks for an aggregated object; the caller must then ask for IUnknown, since
  // the outer object needs the inner one's own IUnknown to control its lifetime. On success
  // `object` carries a reference the caller releases.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  // Locks are counted, so each call with TRUE needs a later one with FALSE; a lock left over keeps
  // the server loaded.
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// ---- The site ----
// {FC4801A3-2BA9-11CF-A229-00AA003D7352}
inline constexpr IID IID_IObjectWithSite = {0xFC4801A3, 0x2BA9, 0x11CF,
                                            {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
class IObjectWithSite : public IUnknown {
 public:
  // The object holds a reference to the site until the next call replaces it. A null site is valid
  // and means detach, which lets go of the old one.
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID iid, void** site) = 0;

 protected:
  ~IObjectWithSite() = default;
};

// {0000011A-0000-0000-C000-000000000046}
inline constexpr IID IID_IParseDisplayName = {0x0000011A, 0x0000, 0x0000,
                                              {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Serves here as the base of IOleContainer: its one function takes slot 3, so EnumObjects falls in
// slot 4 and LockContainer in slot 5.
class IParseDisplayName : public IUnknown {
 public:
  virtual HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR name, ULONG* eaten,
                                   IMoniker** moniker) = 0;

 protected:
  ~IParseDisplayName() = default;
};

// {0000011B-0000-0000-C000-000000000046}
inline constexpr IID IID_IOleContainer = {0x0000011B, 0x0000, 0x0000,
                                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The document that holds the control; a page's document also answers IDispatch, with its
// "URL" property.
class IOleContainer : public IParseDisplayName {
 public:
  virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) = 0;
  virtual HRESULT LockContainer(BOOL lock) = 0;

 protected:
  ~IOleContainer() = default;
};

// {00000118-0000-0000-C000-000000000046}
inline constexpr IID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000,
                                           {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
class IOleClientSite : public IUnknown {
 public:
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  // The control's way from its site to the document around it. The container comes with a
  // reference for the caller to release, and a site without one to offer answers a failure.
  virtual HRESULT GetContainer(IOleContainer** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};

// ---- Drawing ----
inline constexpr DWORD DVASPECT_CONTENT = 1;

// {0000010F-0000-0000-C000-000000000046}
inline constexpr IID IID_IAdviseSink = {0x0000010F, 0x0000, 0x0000,
                                        {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// These functions return nothing: they are notifications, and a sink has no way to report a
// failure to the object that calls it.
class IAdviseSink : public IUnknown {
 public:
  virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual void OnViewChange(DWORD aspect, LONG index) = 0;
  virtual void OnRename(IMoniker* moniker) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;

 protected:
  ~IAdviseSink() = default;
};

// {0000010D-0000-0000-C000-000000000046}
inline constexpr IID IID_IViewObject = {0x0000010D, 0x0000, 0x0000,
                                        {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000127-0000-0000-C000-000000000046}
inline constexpr IID IID_IViewObject2 = {0x00000127, 0x0000, 0x0000,
                                         {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {3AF24292-0C96-11CE-A0CF-00AA00600AB8}
inline constexpr IID IID_IViewObjectEx = {0x3AF24292, 0x0C96, 0x11CE,
                                          {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};
using ContinueDrawing = BOOL(WINAPI*)(ULONG_PTR argument);
// The three view interfaces form one line of inheritance, so a single pointer serves for the IID
// of each. IViewObject fills slots 3 to 8, IViewObject2 adds slot 9 and IViewObjectEx slots 10 to
// 14; a function added to a base would move those after it.
class IViewObject : public IUnknown {
 public:
  // `bounds` is in the logical coordinates of `draw`, and is null when a windowless object is
  // drawn while active in place, as it then uses the rectangle from SetObjectRects. `meta_bounds`
  // matters only when drawing into a metafile. `keep_going` may be null; when it answers FALSE,
  // drawing stops and Draw answers E_ABORT.
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                       HDC target_device, HDC draw, LPCRECTL bounds, LPCRECTL meta_bounds,
                       ContinueDrawing keep_going, ULONG_PTR keep_going_argument) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspect_info,
                              DVTARGETDEVICE* device, HDC target_device,
                              LOGPALETTE** colors) = 0;
  // The value put in `freeze` is what Unfreeze later needs to end this freeze.
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  // Holds one sink: a new one replaces the old, and null ends the connection. IOleObject::Advise
  // differs in taking several sinks, each with a connection number of its own.
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;

 protected:
  ~IViewObject() = default;
};
class IViewObject2 : public IViewObject {
 public:
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) = 0;

 protected:
  ~IViewObject2() = default;
};
class IViewObjectEx : public IViewObject2 {
 public:
  virtual HRESULT GetRect(DWORD aspect, RECTL* rect) = 0;
  virtual HRESULT GetViewStatus(DWORD* status) = 0;
  // The point is passed by value, so its size and layout are part of the calling convention. The
  // answer is in `hit`, and a miss is still a successful call.
  virtual HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG close_hint,
                                DWORD* hit) = 0;
  virtual HRESULT QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location,
                               LONG close_hint, DWORD* hit) = 0;
  virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device,
                                   HDC target_device, void* extent_info, SIZEL* size) = 0;

 protected:
  ~IViewObjectEx() = default;
};

// ---- The object and its activation ----
inline constexpr LONG OLEIVERB_PRIMARY = 0;
// Negative verbs have meanings common to all objects; positive numbers are left for verbs the
// object defines itself.
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
// A flag for OnInPlaceActivateEx: the object is being activated without a window of its own.
inline constexpr DWORD ACTIVATE_WINDOWLESS = 1;

// {00000112-0000-0000-C000-000000000046}
inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000,
                                       {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
class IOleObject : public IUnknown {
 public:
  // The object keeps a reference to the site while the container keeps one to the object. The
  // container breaks that cycle by passing null when it lets the object go.
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR application, LPCOLESTR object) = 0;
  virtual HRESULT Close(DWORD save_option) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  // `parent` and `position` say where an in-place activation goes, the rectangle being in client
  // coordinates of `parent`. `message` is the event that caused the verb and may be null.
  virtual HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index,
                         HWND parent, LPCRECT position) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT Update() = 0;
  // S_OK means up to date and S_FALSE means not, so SUCCEEDED cannot tell the two apart.
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  // The string is allocated with the COM task allocator, and the caller frees it with
  // CoTaskMemFree.
  virtual HRESULT GetUserType(DWORD form, LPOLESTR* user_type) = 0;
  // The size is in HIMETRIC: at 96 pixels per inch, a width of 96 pixels is 2540 and one of 48
  // pixels is 1270. The object may refuse a size, so a container reads the real one back with
  // GetExtent.
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  // The number put in `connection` is what Unadvise takes; the object holds a reference to the
  // sink until then.
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;

 protected:
  ~IOleObject() = default;
};

// {00000114-0000-0000-C000-000000000046}
inline constexpr IID IID_IOleWindow = {0x00000114, 0x0000, 0x0000,
                                       {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
class IOleWindow : public IUnknown {
 public:
  // An object active without a window has none to give and answers a failure, so callers must not
  // take a window for granted.
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;

 protected:
  ~IOleWindow() = default;
};

// {00000113-0000-0000-C000-000000000046}
inline constexpr IID IID_IOleInPlaceObject = {0x00000113, 0x0000, 0x0000,
                                              {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {1C2056CC-5EF4-101B-8BC8-00AA003E3B29}
inline constexpr IID IID_IOleInPlaceObjectWindowless = {
    0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};
class IOleInPlaceObject : public IOleWindow {
 public:
  // Also ends UI activation when that is still on, so the UIDeactivate step comes first inside it.
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  // Both rectangles are in client coordinates of the parent window, and what shows is their
  // intersection: position (10, 10, 110, 110) with clip (0, 0, 60, 200) leaves (10, 10, 60, 110).
  virtual HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;

 protected:
  ~IOleInPlaceObject() = default;
};
class IOleInPlaceObjectWindowless : public IOleInPlaceObject {
 public:
  // A windowless object has no window procedure, so the container hands it messages here. S_OK
  // means handled, with the reply in `result`; S_FALSE leaves the default handling to the
  // container.
  virtual HRESULT OnWindowMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                  LRESULT* result) = 0;
  virtual HRESULT GetDropTarget(IDropTarget** target) = 0;

 protected:
  ~IOleInPlaceObjectWindowless() = default;
};

// {00000119-0000-0000-C000-000000000046}
inline constexpr IID IID_IOleInPlaceSite = {0x00000119, 0x0000, 0x0000,
                                            {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {9C2CAD80-3424-11CF-B670-00AA004CD6D8}
inline constexpr IID IID_IOleInPlaceSiteEx = {0x9C2CAD80, 0x3424, 0x11CF,
                                              {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
// {922EADA0-3424-11CF-B670-00AA004CD6D8}
inline constexpr IID IID_IOleInPlaceSiteWindowless = {
    0x922EADA0, 0x3424, 0x11CF, {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
class IOleInPlaceSite : public IOleWindow {
 public:
  // Asked first; S_FALSE is a refusal although SUCCEEDED accepts it. After a yes the object calls
  // OnInPlaceActivate, then GetWindowContext for its place, and OnUIActivate only if it also takes
  // over the user interface. Deactivation goes the other way: OnUIDeactivate before
  // OnInPlaceDeactivate.
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // `frame` and `document` come back with references to release; `document` is null when the
  // document window is the frame itself.
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                   LPRECT position, LPRECT clip,
                                   OLEINPLACEFRAMEINFO* frame_info) = 0;
  virtual HRESULT Scroll(SIZE extent) = 0;
  virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  // A request to move or resize: the object takes its new place only when the container calls
  // SetObjectRects, possibly with another rectangle than the one asked for.
  virtual HRESULT OnPosRectChange(LPCRECT position) = 0;

 protected:
  ~IOleInPlaceSite() = default;
};
class IOleInPlaceSiteEx : public IOleInPlaceSite {
 public:
  // Used in place of OnInPlaceActivate, not along with it. `no_redraw` comes back TRUE when the
  // object's picture on the screen is still right and needs no repainting.
  virtual HRESULT OnInPlaceActivateEx(BOOL* no_redraw, DWORD flags) = 0;
  virtual HRESULT OnInPlaceDeactivateEx(BOOL no_redraw) = 0;
  virtual HRESULT RequestUIActivate() = 0;

 protected:
  ~IOleInPlaceSiteEx() = default;
};
class IOleInPlaceSiteWindowless : public IOleInPlaceSiteEx {
 public:
  // Asked before activation with ACTIVATE_WINDOWLESS; on any answer but S_OK the object has to
  // make a window of its own.
  virtual HRESULT CanWindowlessActivate() = 0;
  // Capture and focus belong to the container's window, so a windowless object asks for them
  // through the site. S_OK says the object has it, S_FALSE that it does not.
  virtual HRESULT GetCapture() = 0;
  virtual HRESULT SetCapture(BOOL capture) = 0;
  virtual HRESULT GetFocus() = 0;
  virtual HRESULT SetFocus(BOOL focus) = 0;
  // Each device context obtained here goes back through ReleaseDC of the same site, which may hold
  // the finished drawing in a buffer until then. A null `rect` means the whole object.
  virtual HRESULT GetDC(LPCRECT rect, DWORD flags, HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT InvalidateRect(LPCRECT rect, BOOL erase) = 0;
  virtual HRESULT InvalidateRgn(HRGN region, BOOL erase) = 0;
  virtual HRESULT ScrollRect(int dx, int dy, LPCRECT scroll, LPCRECT clip) = 0;
  virtual HRESULT AdjustRect(LPRECT rect) = 0;
  // Gives a message to the container's default handling. The object calls it for messages it does
  // not handle itself, where a windowed control would call DefWindowProc.
  virtual HRESULT OnDefWindowMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT* result) = 0;

 protected:
  ~IOleInPlaceSiteWindowless() = default;
};

// ---- Events ----
// {B196B286-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A,
                                             {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B284-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// Declared ahead because the point and its container name each other in their functions.
class IConnectionPointContainer;
class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The point asks `sink` for the interface that GetConnectionInterface names and answers
  // CONNECT_E_CANNOTCONNECT if it lacks it. On success it holds a reference until Unadvise gets
  // the same cookie; an unknown cookie answers CONNECT_E_NOCONNECTION.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};
class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  // Looks a point up by its outgoing interface, the one the sink implements and not one of the
  // control's own. CONNECT_E_NOCONNECTION means there is no such point.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// ---- Safety, error information, class information ----
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
// The two options are separate bits and may be combined: 0x1 | 0x2 is 0x3.
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;
// {CB5BDC81-93C1-11CF-8F20-00805F2CD064}
inline constexpr IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF,
                                          {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
class IObjectSafety : public IUnknown {
 public:
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
  // `mask` picks the options to change and `enabled` gives their new values: mask 0x3 with enabled
  // 0x1 turns the first on and the second off, while mask 0x1 leaves the second as it was.
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

// {DF0B3D60-548F-101B-8E65-08002B2BD119}
inline constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B,
                                              {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
class ISupportErrorInfo : public IUnknown {
 public:
  // S_OK is yes and S_FALSE is no, so the answer has to be compared with S_OK; SUCCEEDED accepts
  // both.
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
// {B196B283-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IProvideClassInfo = {0xB196B283, 0xBAB4, 0x101A,
                                              {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}
inline constexpr IID IID_IProvideClassInfo2 = {0xA6BC3AC0, 0xDBAA, 0x11CE,
                                               {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
class IProvideClassInfo : public IUnknown {
 public:
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};
class IProvideClassInfo2 : public IProvideClassInfo {
 public:
  // With GUIDKIND_DEFAULT_SOURCE_DISP_IID the answer is the IID of the default event interface,
  // which a container can pass on to FindConnectionPoint.
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

namespace com {
// These tie an interface type to its IID, so templates can ask for an interface by type alone. An
// explicit specialisation must be declared before its first use, so code using IidOf with one of
// these types includes this header. A wrong pairing would still compile, and would treat the
// returned pointer as another interface.
template <> inline const IID& IidOf<IClassFactory>() { return IID_IClassFactory; }
template <> inline const IID& IidOf<IObjectWithSite>() { return IID_IObjectWithSite; }
template <> inline const IID& IidOf<IOleContainer>() { return IID_IOleContainer; }
template <> inline const IID& IidOf<IOleClientSite>() { return IID_IOleClientSite; }
template <> inline const IID& IidOf<IAdviseSink>() { return IID_IAdviseSink; }
template <> inline const IID& IidOf<IViewObjectEx>() { return IID_IViewObjectEx; }
template <> inline const IID& IidOf<IOleObject>() { return IID_IOleObject; }
template <> inline const IID& IidOf<IOleWindow>() { return IID_IOleWindow; }
template <> inline const IID& IidOf<IOleInPlaceObjectWindowless>() {
  return IID_IOleInPlaceObjectWindowless;
}
template <> inline const IID& IidOf<IOleInPlaceSite>() { return IID_IOleInPlaceSite; }
template <> inline const IID& IidOf<IOleInPlaceSiteEx>() { return IID_IOleInPlaceSiteEx; }
template <> inline const IID& IidOf<IOleInPlaceSiteWindowless>() {
  return IID_IOleInPlaceSiteWindowless;
}
template <> inline const IID& IidOf<IConnectionPoint>() { return IID_IConnectionPoint; }
template <> inline const IID& IidOf<IConnectionPointContainer>() {
  return IID_IConnectionPointContainer;
}
template <> inline const IID& IidOf<IObjectSafety>() { return IID_IObjectSafety; }
template <> inline const IID& IidOf<ISupportErrorInfo>() { return IID_ISupportErrorInfo; }
template <> inline const IID& IidOf<IProvideClassInfo>() { return IID_IProvideClassInfo; }
template <> inline const IID& IidOf<IProvideClassInfo2>() { return IID_IProvideClassInfo2; }
}  // namespace com

#endif  // PLATFORM_COM_OLE_CONTROL_H_
