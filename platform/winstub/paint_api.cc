/*
 * Ties the update area kept in a window's surface to paint requests on the queue of the window's
 * thread. Invalidating may queue a request for the window; BeginPaint later takes the area and
 * hands out a DC, which EndPaint gives back through the same PAINTSTRUCT.
 */
#include "platform/winstub/paint_api.h"

#include <cstring>

#include "platform/winstub/last_error.h"
#include "platform/winstub/window_resources.h"

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
  const auto window = winstub::FindShowingWindow(handle);
  if (!window)
    return FALSE;
  if (window->surface.Invalidate(rect, erase != FALSE))
    window->posted->RequestPaint(handle);
  return TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::memset(paint, 0, sizeof(*paint));
  const auto window = winstub::FindShowingWindow(handle);
  if (!window)
    return nullptr;
  // The DC comes before Validate, so when GetDC fails the update area is left untouched.
  HDC dc = GetDC(handle);
  if (!dc)
    return nullptr;
  bool erase = false;
  paint->hdc = dc;
  paint->rcPaint = window->surface.Validate(&erase);
  paint->fErase = erase ? TRUE : FALSE;
  return dc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ReleaseDC(handle, paint->hdc) == 1 ? TRUE : FALSE;
}
