// The plug-in's view: it keeps the view rectangle the service renders for and whether the
// page wants pictures, and turns the loss of the channel, a connection conflict and a failed
// start of the service into the page's NotifyError events. Registered by the launcher context
// as its second observer; everything runs on the browser's UI thread.
//
// Pictures are enabled by SetDevice and SetDeviceV2 and dropped (the view goes black until
// they are enabled again) by StartPreview(false), StopLive, a channel error and a conflict.
// After a conflict every later channel error of this handler stays silent, even after a new
// Launch: the page that took the service over owns it now.
#ifndef PLUGINS_LAUNCHER_WINDOW_HANDLER_IMPL_H_
#define PLUGINS_LAUNCHER_WINDOW_HANDLER_IMPL_H_

#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "platform/winstub/win_types.h"
#include "plugins/launcher/service_observer.h"
#include "plugins/launcher/window_handler.h"

namespace launcher {

class LaunchContextImpl;

class WindowHandlerImpl : public ServiceObserver,
                          public base::RefCountedThreadSafe<WindowHandlerImpl>,
                          public WindowHandler {
 public:
  WindowHandlerImpl();
  WindowHandlerImpl(const WindowHandlerImpl&) = delete;
  WindowHandlerImpl& operator=(const WindowHandlerImpl&) = delete;

  // Given at every Launch: the events and repaint requests go through this context while it
  // lives.
  void Attach(base::WeakPtr<LaunchContextImpl> launcher);

  const RECT& view_rect() const { return view_rect_; }
  void* window() const { return window_; }
  bool picture_enabled() const { return picture_enabled_; }

  void EnablePicture();
  // Clears the picture and the enabled flag and asks the host to repaint.
  void DropPicture();

  // WindowHandler:
  void SetWindow(const WindowInfo& info) override;

  // ServiceObserver:
  void OnServiceError() override;
  void OnConnectConflict() override;
  void OnLaunchFailed() override;

 private:
  friend class base::RefCountedThreadSafe<WindowHandlerImpl>;
  ~WindowHandlerImpl() override;

  void Invalidate();
  void NotifyError(int code, const std::u16string& text);

  base::WeakPtr<LaunchContextImpl> launcher_;
  void* window_ = nullptr;
  RECT view_rect_;
  bool picture_enabled_ = false;
  bool conflict_shown_ = false;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_WINDOW_HANDLER_IMPL_H_
