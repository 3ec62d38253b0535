#include "plugins/launcher/window_handler_impl.h"

#include <utility>

#include "plugins/launcher/launch_context_impl.h"
#include "plugins/launcher/launch_delegate.h"
#include "plugins/launcher/view_size.h"

namespace launcher {

namespace {

constexpr int kChannelLostCode = 0;
constexpr char16_t kChannelLostText[] = u"直播服务出现问题,请刷新页面";
constexpr int kConflictCode = 1;
constexpr char16_t kConflictText[] = u"直播连接已断开";
constexpr int kLaunchFailedCode = 5000;
constexpr char16_t kLaunchFailedText[] = u"启动插件失败，请重新安装插件。";

}  // namespace

WindowHandlerImpl::WindowHandlerImpl() : view_rect_(kDefaultViewRect) {}

WindowHandlerImpl::~WindowHandlerImpl() = default;

void WindowHandlerImpl::Attach(base::WeakPtr<LaunchContextImpl> launcher) {
  launcher_ = std::move(launcher);
}

void WindowHandlerImpl::EnablePicture() { picture_enabled_ = true; }

void WindowHandlerImpl::DropPicture() {
  picture_enabled_ = false;
  Invalidate();
}

void WindowHandlerImpl::SetWindow(const WindowInfo& info) {
  window_ = info.window;
  view_rect_ = FitViewRect(info.rect);
}

void WindowHandlerImpl::OnServiceError() {
  if (conflict_shown_) return;
  DropPicture();
  NotifyError(kChannelLostCode, kChannelLostText);
}

void WindowHandlerImpl::OnConnectConflict() {
  DropPicture();
  NotifyError(kConflictCode, kConflictText);
  conflict_shown_ = true;
}

void WindowHandlerImpl::OnLaunchFailed() { NotifyError(kLaunchFailedCode, kLaunchFailedText); }

void WindowHandlerImpl::Invalidate() {
  if (launcher_) launcher_->delegate()->Invalidate(view_rect_);
}

void WindowHandlerImpl::NotifyError(int code, const std::u16string& text) {
  if (launcher_) launcher_->delegate()->NotifyError(code, text);
}

}  // namespace launcher
