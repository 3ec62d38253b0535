#ifndef PLATFORM_WINSTUB_GDI_API_H_
#define PLATFORM_WINSTUB_GDI_API_H_

// Device contexts and bitmaps over pixel buffers of our own, without a screen. Every device
// here has 24 bits per pixel (B, G, R): the screen DC that GetDC(nullptr) gives, the memory
// DCs made compatible with it, the device-dependent bitmaps (CreateDIBitmap) and the DIB
// sections (CreateDIBSection), whose bits the caller reads and writes. The screen has no
// pixels: drawing into a screen DC, or into a memory DC before a bitmap is selected into it,
// succeeds and changes nothing, as drawing wholly outside the clip region does. Drawing is
// clipped to the selected bitmap.
//
// GDI handles are a namespace of their own, separate from the kernel HANDLEs, and a value is
// never reused. Objects may be made, selected and deleted from any thread; one DC or bitmap
// is drawn by one thread at a time, as on Windows.

#include "platform/winstub/win_types.h"

struct HDC__;
struct HBITMAP__;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
using COLORREF = DWORD;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // Positive: the rows run bottom-up; negative: top-down.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD CBM_INIT = 0x04;
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr DWORD GR_GDIOBJECTS = 0;

inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;

inline constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 |
         static_cast<COLORREF>(blue) << 16;
}

// A null window gives a new screen DC; a window of this process that is not message-only a
// DC of its client area, which draws into the window's pixels and which blits read from;
// other windows have none (ERROR_INVALID_WINDOW_HANDLE). ReleaseDC answers 1 for a DC of
// GetDC, 0 otherwise.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A memory DC; it starts with a 1 x 1 stock bitmap selected. Null `dc` means the screen.
HDC CreateCompatibleDC(HDC dc);
// For memory DCs only; the bitmap selected into it is released, not deleted.
BOOL DeleteDC(HDC dc);

// A device-dependent bitmap of `header`'s size. With CBM_INIT its pixels are read from `bits`,
// laid out as `info` describes: 24 bits per pixel, BI_RGB, DIB_RGB_COLORS, rows padded to
// 4 bytes, the same width and height as `header` (other formats: ERROR_INVALID_PARAMETER).
// As on Windows, `bits` must hold every row; nothing here can check that.
HBITMAP CreateDIBitmap(HDC dc,
                       const BITMAPINFOHEADER* header,
                       DWORD init,
                       const void* bits,
                       const BITMAPINFO* info,
                       UINT usage);
// A 24-bit BI_RGB DIB section in memory of its own (a file-mapping section is not carried:
// ERROR_INVALID_PARAMETER); *bits receives its zero-filled rows in DIB order.
HBITMAP CreateDIBSection(HDC dc,
                         const BITMAPINFO* info,
                         UINT usage,
                         void** bits,
                         HANDLE section,
                         DWORD offset);

// Selects a bitmap into a memory DC and answers the one selected before; null when `dc` is
// not a memory DC or the bitmap is selected into another DC.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// BITMAP of a bitmap; bmBits is set for DIB sections only. Answers the bytes written, or the
// bytes needed when `buffer` is null; 0 for other objects.
int GetObjectW(HANDLE object, int size, LPVOID buffer);
// Bitmaps only; FALSE while the bitmap is selected into a DC. Stock objects stay.
BOOL DeleteObject(HGDIOBJ object);

// The DC's background colour (white at first); answers the one before, or CLR_INVALID.
COLORREF SetBkColor(HDC dc, COLORREF color);
// With ETO_OPAQUE fills `rect` with the background colour. There are no fonts: text (a
// non-zero count) fails with ERROR_NOT_SUPPORTED.
BOOL ExtTextOutW(HDC dc,
                 int x,
                 int y,
                 UINT options,
                 const RECT* rect,
                 LPCWSTR text,
                 UINT count,
                 const int* dx);

// HALFTONE averages over the area each destination pixel covers; the other modes take the
// nearest source pixel. Answers the mode before (BLACKONWHITE at first), or 0.
int SetStretchBltMode(HDC dc, int mode);
// SRCCOPY from a source rectangle inside the bitmap selected into `source` to the destination
// rectangle, clipped to the destination's bitmap. Extents of 0 draw nothing; negative ones
// (mirroring) are not carried (ERROR_NOT_SUPPORTED).
BOOL StretchBlt(HDC destination,
                int x,
                int y,
                int width,
                int height,
                HDC source,
                int source_x,
                int source_y,
                int source_width,
                int source_height,
                DWORD raster_operation);

// GR_GDIOBJECTS for GetCurrentProcess(): the DCs and bitmaps this process holds (stock
// objects not counted).
DWORD GetGuiResources(HANDLE process, DWORD flags);

#endif  // PLATFORM_WINSTUB_GDI_API_H_
