/*
 * Keeps the last finished preview bitmap, paints it, and passes failures of the service to the
 * page through the launcher context. A picture enters at OnRender, which posts its section to the
 * IPC loop; OnAsyncCreateImage makes the bitmap there and posts it to the UI loop, where
 * OnImageCreated stores it and asks for a repaint. Paint then scales it into the given rectangle,
 * or fills that with black while no bitmap is held. Attach has to come before the first OnRender,
 * since without a launcher nothing is posted.
 */
#include "plugins/launcher/window_handler_impl.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "plugins/launcher/launch_context_impl.h"
#include "plugins/launcher/launch_delegate.h"
#include "plugins/launcher/picture_fit.h"
#include "plugins/launcher/preview_bitmap.h"
#include "plugins/launcher/view_size.h"

namespace launcher {

namespace {

// Each code travels with its text to the page's NotifyError. Zero is an error here as well, so it
// cannot be read as success.
constexpr int kChannelLostCode = 0;
constexpr char16_t kChannelLostText[] = u"直播服务出现问题,请刷新页面";
constexpr int kConflictCode = 1;
constexpr char16_t kConflictText[] = u"直播连接已断开";
constexpr int kLaunchFailedCode = 5000;
constexpr char16_t kLaunchFailedText[] = u"启动插件失败，请重新安装插件。";

}  // namespace

// GetDC(nullptr) gives the DC of the whole screen, which the destructor has to hand back. Until
// SetWindow is called, repaints are requested for kDefaultViewRect.
WindowHandlerImpl::WindowHandlerImpl()
    : view_rect_(kDefaultViewRect), screen_dc_(GetDC(nullptr)) {}

WindowHandlerImpl::~WindowHandlerImpl() { ReleaseDC(nullptr, screen_dc_); }

// Replaces the context and the loop only: a stored picture, the enabled flag and a conflict seen
// earlier stay as they were.
void WindowHandlerImpl::Attach(base::WeakPtr<LaunchContextImpl> launcher,
                               scoped_refptr<base::MessageLoopProxy> ui_loop) {
  launcher_ = std::move(launcher);
  ui_loop_ = std::move(ui_loop);
}

void WindowHandlerImpl::EnablePicture() { picture_enabled_ = true; }

// The bitmap goes before the repaint is requested, so a Paint that follows, even from inside
// Invalidate, finds none and fills black.
void WindowHandlerImpl::DropPicture() {
  picture_.reset();
  picture_enabled_ = false;
  Invalidate();
}

void WindowHandlerImpl::SetWindow(const WindowInfo& info) {
  window_ = info.window;
  view_rect_ = FitViewRect(info.rect);
}

void WindowHandlerImpl::Paint(HDC dc, const RECT* rect) {
  if (!rect) return;
  if (!picture_) {
    SetBkColor(dc, RGB(0, 0, 0));
    // With ETO_OPAQUE and no characters, the call just fills the rectangle with the background
    // colour.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    return;
  }
  // A rectangle turned inside out holds nothing to draw into; one wider than 2^31 - 1 pixels
  // is drawn as that wide, which no device can show anyway.
  const int64_t width = int64_t{rect->right} - rect->left;
  // Widening comes before the subtraction: from -2000000000 to 2000000000 is 4000000000, which
  // would overflow 32 bits; it is cut to INT32_MAX below.
  const int64_t height = int64_t{rect->bottom} - rect->top;
  if (width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  SelectObject(memory, picture_.get());
  BITMAP picture = {};
  GetObjectW(picture_.get(), sizeof(picture), &picture);
  const PictureSize drawn =
      FitPictureToView(picture.bmWidth, picture.bmHeight,
                       static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX)));
  SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, rect->left, rect->top, drawn.width, drawn.height, memory, 0, 0,
             picture.bmWidth, picture.bmHeight, SRCCOPY);
  DeleteDC(memory);
}

void WindowHandlerImpl::OnRender(base::SharedMemoryHandle section, uint32_t size,
                                 RenderParam param) {
  if (!launcher_) return;
  scoped_refptr<base::MessageLoopProxy> ipc_loop = launcher_->ipc_loop();
  if (!ipc_loop) return;
  // The controller closes its own descriptor once the observers have returned.
  winstub::ScopedFd own(::fcntl(section, F_DUPFD_CLOEXEC, 0));
  // fcntl answers -1 when it cannot duplicate the descriptor; this picture is then skipped and the
  // one before stays.
  if (!own.is_valid()) return;
  // The bound reference keeps the handler alive until the task is done, and with it the screen DC,
  // which the destructor releases. The DC and the UI loop go along as values so that the IPC
  // thread need not read members.
  ipc_loop->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("WindowHandlerImpl::OnRender"),
                     base::Bind(&WindowHandlerImpl::OnAsyncCreateImage,
                                scoped_refptr<WindowHandlerImpl>(this), screen_dc_, ui_loop_,
                                base::Passed(std::move(own)), size, param));
}

// static
void WindowHandlerImpl::OnAsyncCreateImage(scoped_refptr<WindowHandlerImpl> handler,
                                           HDC screen_dc,
                                           scoped_refptr<base::MessageLoopProxy> ui_loop,
                                           winstub::ScopedFd section,
                                           uint32_t size,
                                           RenderParam param) {
  winstub::ScopedBitmap picture = CreatePreviewBitmap(screen_dc, std::move(section), size, param);
  // Nothing new to show: the picture before stays.
  if (!picture) return;
  // Should the UI loop be gone, the task goes unrun and deletes the bitmap.
  ui_loop->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("WindowHandlerImpl::OnAsyncCreateImage"),
                    base::Bind(&WindowHandlerImpl::OnImageCreated, handler,
                               base::Passed(std::move(picture))));
}

// The flag is tested on arrival because DropPicture may have run while the bitmap was being made;
// storing it then would bring a picture back into a blackened view.
void WindowHandlerImpl::OnImageCreated(winstub::ScopedBitmap picture) {
  // While pictures are disabled, or once the page's context is gone, it is not shown.
  if (!picture_enabled_ || !launcher_) return;
  picture_ = std::move(picture);
  Invalidate();
}

void WindowHandlerImpl::OnServiceError() {
  // A conflict followed by a lost channel reaches the page as code 1 alone. In the reverse order
  // it gets 0 and then 1, because OnConnectConflict does not test the flag.
  if (conflict_shown_) return;
  DropPicture();
  NotifyError(kChannelLostCode, kChannelLostText);
}

void WindowHandlerImpl::OnConnectConflict() {
  DropPicture();
  NotifyError(kConflictCode, kConflictText);
  conflict_shown_ = true;
}

// Unlike the two failures above, this one leaves the picture and the enabled flag alone, and it is
// reported even after a conflict.
void WindowHandlerImpl::OnLaunchFailed() { NotifyError(kLaunchFailedCode, kLaunchFailedText); }

void WindowHandlerImpl::Invalidate() {
  if (launcher_) launcher_->delegate()->Invalidate(view_rect_);
}

void WindowHandlerImpl::NotifyError(int code, const std::u16string& text) {
  if (launcher_) launcher_->delegate()->NotifyError(code, text);
}

}  // namespace launcher
