// A container's client site for an ActiveX control that activates it in place: windowless,
// or, with a page window, in that window when the control does not offer windowless
// activation.
#ifndef TESTING_BROWSER_HOST_PAGE_SITE_H_
#define TESTING_BROWSER_HOST_PAGE_SITE_H_

#include <functional>
#include <utility>

#include "platform/com/com_object.h"
#include "platform/com/ole_control.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/winstub/win_types.h"

namespace browser_host {

class PageSite : public com::ComObject<IOleClientSite, IOleInPlaceSiteWindowless> {
 public:
  // `document` (may be null) is the site's container; `page_window` null makes the site
  // windowless; `on_invalidate` runs for every area the control asks to repaint.
  PageSite(IOleContainer* document, HWND page_window, std::function<void()> on_invalidate)
      : document_(document), page_window_(page_window), on_invalidate_(std::move(on_invalidate)) {}

  // IOleClientSite:
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetContainer(IOleContainer** container) override {
    *container = document_.get();
    if (!document_) return E_NOINTERFACE;
    document_->AddRef();
    return S_OK;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow:
  HRESULT GetWindow(HWND* window) override {
    // None when windowless: the page's surface is no window of its own.
    *window = page_window_;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceSite:
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT OnUIActivate() override { return S_OK; }
  HRESULT GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, LPRECT, LPRECT,
                           OLEINPLACEFRAMEINFO*) override {
    return E_NOTIMPL;
  }
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
  HRESULT DiscardUndoState() override { return S_OK; }
  HRESULT DeactivateAndUndo() override { return S_OK; }
  HRESULT OnPosRectChange(LPCRECT) override { return S_OK; }
  // IOleInPlaceSiteEx:
  HRESULT OnInPlaceActivateEx(BOOL* no_redraw, DWORD) override {
    if (no_redraw) *no_redraw = FALSE;
    return S_OK;
  }
  HRESULT OnInPlaceDeactivateEx(BOOL) override { return S_OK; }
  HRESULT RequestUIActivate() override { return S_OK; }
  // IOleInPlaceSiteWindowless:
  HRESULT CanWindowlessActivate() override { return S_OK; }
  HRESULT GetCapture() override { return S_FALSE; }
  HRESULT SetCapture(BOOL) override { return S_OK; }
  HRESULT GetFocus() override { return S_FALSE; }
  HRESULT SetFocus(BOOL) override { return S_OK; }
  HRESULT GetDC(LPCRECT, DWORD, HDC* dc) override {
    *dc = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ReleaseDC(HDC) override { return E_NOTIMPL; }
  HRESULT InvalidateRect(LPCRECT, BOOL) override {
    if (on_invalidate_) on_invalidate_();
    return S_OK;
  }
  HRESULT InvalidateRgn(HRGN, BOOL) override { return S_OK; }
  HRESULT ScrollRect(int, int, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
  HRESULT AdjustRect(LPRECT) override { return S_OK; }
  HRESULT OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
    *result = 0;
    return S_OK;
  }

 private:
  void* CastTo(REFIID iid) override {
    if (iid == IID_IOleClientSite) return static_cast<IOleClientSite*>(this);
    if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite || iid == IID_IOleInPlaceSiteEx ||
        (iid == IID_IOleInPlaceSiteWindowless && !page_window_))
      return static_cast<IOleInPlaceSiteWindowless*>(this);
    return nullptr;
  }

  com::ScopedComPtr<IOleContainer> document_;
  const HWND page_window_;
  const std::function<void()> on_invalidate_;
};

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_PAGE_SITE_H_
