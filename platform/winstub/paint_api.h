#ifndef PLATFORM_WINSTUB_PAINT_API_H_
#define PLATFORM_WINSTUB_PAINT_API_H_

// Painting windows of this process: a window that is not message-only keeps an update area;
// invalidating a part of it makes its thread's queue dispatch WM_PAINT once nothing posted
// waits before it (and before WM_TIMER), one WM_PAINT however often the window was
// invalidated. The window procedure paints between BeginPaint and EndPaint, which validates
// the window; DefWindowProc validates it too. A window left invalid gets WM_PAINT again.

#include "platform/winstub/gdi_api.h"
#include "platform/winstub/win_types.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Any thread. A null `rect` is the whole client area; parts outside it are dropped. FALSE,
// with ERROR_INVALID_WINDOW_HANDLE, for a window that is not one of this process that shows
// something (a null window, which would mean every window, included).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);

// A DC of the window's client area (as GetDC gives) in `paint->hdc`, with the update area in
// `paint->rcPaint` (empty when the window was valid); the window is valid afterwards. The DC
// is not clipped to the update area. Null for a window that shows nothing or a null `paint`.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
// Releases the DC of BeginPaint.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

#endif  // PLATFORM_WINSTUB_PAINT_API_H_
