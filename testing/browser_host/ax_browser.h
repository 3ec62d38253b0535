// The browser's side of an ActiveX control from one in-process server module: loads the
// module, makes the control through its class object, gives it a client site whose document
// answers the page's URL, connects event sinks that record every Invoke (DISPID, argument
// types and values), calls methods by name, and draws the control on a device context.
//
// Two ways a container reaches a control's methods and events (Route): through IDispatch and
// the event interface's identifier it knows, or through the control's class information, as a
// container that knows nothing of the control binds it: the coclass's default source interface
// names the connection point and its type information the events, and the methods are called
// through the default interface's type information (ITypeInfo::Invoke). Two ways the site
// activates the control in place (Activation): windowless, drawn by the container through
// IViewObject::Draw, or with a window of its own inside the page's window.
//
// Every call on the browser's UI thread (the control is apartment-threaded); the record is
// read from any thread.
#ifndef TESTING_BROWSER_HOST_AX_BROWSER_H_
#define TESTING_BROWSER_HOST_AX_BROWSER_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/ole_control.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/type_information.h"
#include "platform/com/variant.h"
#include "platform/winstub/win_types.h"

namespace browser_host {

// One Invoke a sink received; arguments as they came (automation's reverse order).
struct SinkCall {
  int sink = 0;
  DISPID id = 0;
  // The event's name as the event interface's type information gives it (the class-info
  // route only).
  std::string name;
  std::vector<VARTYPE> types;
  // Texts as UTF-8, numbers in decimal, VT_BOOL as -1 or 0.
  std::vector<std::string> values;
};

enum class Route { kDispatch, kClassInfo };
enum class Activation { kWindowless, kWindowed };

class AxBrowser {
 public:
  using Server = HRESULT (*)();

  AxBrowser();
  ~AxBrowser();
  AxBrowser(const AxBrowser&) = delete;
  AxBrowser& operator=(const AxBrowser&) = delete;

  bool Load(const std::string& module_path);
  // Releases what the browser holds of the control and unloads the module.
  void Unload();
  void* Symbol(const char* name) const;

  // How methods are called and sinks connected from now on.
  void set_route(Route route) { route_ = route; }

  // The control of class `clsid`, with a client site for a page at `page_url` that activates
  // it as `activation` says; a windowed site has a page window of 700 x 500 pixels.
  HRESULT Create(const CLSID& clsid, const std::string& page_url,
                 Activation activation = Activation::kWindowless);
  IUnknown* control() const { return control_.get(); }
  // The page's reference goes.
  void ReleaseControl();

  // A new recording sink connected to the control's `events` connection point (on the
  // class-info route: to the one of the default source interface); its cookie, 0 on failure.
  DWORD Advise(const IID& events);
  HRESULT Unadvise(const IID& events, DWORD cookie);
  // Runs inside each sink's Invoke, after the call is recorded (a page's handler).
  void set_sink_handler(std::function<void(const SinkCall&)> handler) {
    sink_handler_ = std::move(handler);
  }

  // DoVerb(in-place activate) at `position`.
  HRESULT Activate(const RECT& position);
  // IViewObject::Draw of the content into `dc` at `bounds`.
  HRESULT Draw(HDC dc, const RECT& bounds);

  // A method called by name with `args` in the page's order (passed reversed, as automation
  // does). The result's VARIANT is copied out and cleared.
  HRESULT Call(const std::string& method, std::vector<VARIANT> args, VARIANT* result = nullptr);
  DISPID IdOf(const std::string& method);

  // The page's window (windowed activation; null otherwise) and the control's own window
  // (null while it has none).
  HWND page_window() const { return page_window_; }
  HWND control_window() const;
  // What the page's screen shows of the control's own window, copied into `dc` with its
  // top-left corner at (x, y), as a container reads its screen; false while it has none.
  bool CopyControlWindow(HDC dc, int x, int y) const;

  std::vector<SinkCall> sink_calls() const;
  size_t sink_call_count() const;
  // Times the site was asked to invalidate the control's area.
  int invalidations() const { return invalidations_.load(); }

  // Called by the sinks and the site.
  void RecordSinkCall(SinkCall call);
  void CountInvalidation() { ++invalidations_; }

 private:
  // The class-info route: the default (source) interface's type information.
  HRESULT ClassInterface(bool source, ITypeInfo** info) const;
  // The default interface's type information and the control's pointer of that interface.
  HRESULT DefaultInterface(ITypeInfo** info, IUnknown** instance) const;
  void DestroyPageWindow();

  Route route_ = Route::kDispatch;
  void* module_ = nullptr;
  HWND page_window_ = nullptr;
  std::u16string page_class_;
  com::ScopedComPtr<IUnknown> control_;
  com::ScopedComPtr<IOleClientSite> site_;
  std::vector<com::ScopedComPtr<IDispatch>> sinks_;
  std::function<void(const SinkCall&)> sink_handler_;
  std::atomic<int> invalidations_{0};

  mutable std::mutex record_lock_;
  std::vector<SinkCall> sink_calls_;  // Guarded by record_lock_.
};

// Helpers for method arguments.
VARIANT TextArgument(const std::u16string& text);
VARIANT NullTextArgument();
VARIANT LongArgument(LONG value);
VARIANT DoubleArgument(double value);
VARIANT BoolArgument(bool value);

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_AX_BROWSER_H_
