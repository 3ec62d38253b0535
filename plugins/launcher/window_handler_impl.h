// The plug-in's view: it keeps the view rectangle the service renders for and whether the
// page wants pictures, and turns the loss of the channel, a connection conflict and a failed
// start of the service into the page's NotifyError events. Registered by the launcher context
// as its second observer; everything runs on the browser's UI thread.
//
// Pictures are enabled by SetDevice and SetDeviceV2 and dropped (the view goes black until
// they are enabled again) by StartPreview(false), StopLive, a channel error and a conflict.
// Each picture the service hands over is made into a bitmap on the IPC thread, which only
// reads what the task carries and the screen DC; the UI thread keeps, paints and deletes it.
// A picture that arrives while pictures are disabled is deleted at once.
// After a conflict every later channel error of this handler stays silent, even after a new
// Launch: the page that took the service over owns it now.
#ifndef PLUGINS_LAUNCHER_WINDOW_HANDLER_IMPL_H_
#define PLUGINS_LAUNCHER_WINDOW_HANDLER_IMPL_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop_proxy.h"
#include "ipc_messages/render_param.h"
#include "platform/winstub/gdi_api.h"
#include "platform/winstub/scoped_bitmap.h"
#include "platform/winstub/scoped_fd.h"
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
  // lives; finished pictures come back on `ui_loop`.
  void Attach(base::WeakPtr<LaunchContextImpl> launcher,
              scoped_refptr<base::MessageLoopProxy> ui_loop);

  const RECT& view_rect() const { return view_rect_; }
  void* window() const { return window_; }
  bool picture_enabled() const { return picture_enabled_; }
  bool has_picture() const { return static_cast<bool>(picture_); }

  void EnablePicture();
  // Clears the picture and the enabled flag and asks the host to repaint.
  void DropPicture();

  // WindowHandler:
  void SetWindow(const WindowInfo& info) override;
  void Paint(HDC dc, const RECT* rect) override;

  // ServiceObserver:
  void OnServiceError() override;
  void OnConnectConflict() override;
  void OnLaunchFailed() override;
  // Posts the making of the bitmap to the IPC thread with a copy of the descriptor, which the
  // task owns: it is closed when the task has run and also when it is dropped unrun.
  void OnRender(base::SharedMemoryHandle section, uint32_t size, RenderParam param) override;

 private:
  friend class base::RefCountedThreadSafe<WindowHandlerImpl>;
  ~WindowHandlerImpl() override;

  // IPC thread. A static function, so it can change no member: it reads the section and the
  // screen DC it is given and hands the new bitmap to `handler` on the UI thread.
  static void OnAsyncCreateImage(scoped_refptr<WindowHandlerImpl> handler,
                                 HDC screen_dc,
                                 scoped_refptr<base::MessageLoopProxy> ui_loop,
                                 winstub::ScopedFd section,
                                 uint32_t size,
                                 RenderParam param);
  // UI thread: keeps the picture while pictures are enabled, deletes it otherwise.
  void OnImageCreated(winstub::ScopedBitmap picture);
  void Invalidate();
  void NotifyError(int code, const std::u16string& text);

  base::WeakPtr<LaunchContextImpl> launcher_;
  scoped_refptr<base::MessageLoopProxy> ui_loop_;
  void* window_ = nullptr;
  RECT view_rect_;
  // Taken at creation, released at destruction; bitmaps are made compatible with it.
  const HDC screen_dc_;
  winstub::ScopedBitmap picture_;
  bool picture_enabled_ = false;
  bool conflict_shown_ = false;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_WINDOW_HANDLER_IMPL_H_
