/*
 * Carries out a small part of GDI in memory: device contexts, 24-bit bitmaps, solid fills and
 * stretched copies. Handles live in one process-wide object table; calls look them up there and
 * work on shared pointers, so an object stays alive for the call even if its handle is deleted
 * meanwhile. A bitmap is created, selected into a memory DC and then drawn to or read through that
 * DC. Window and screen DCs come from GetDC and go back through ReleaseDC, while memory DCs come
 * from CreateCompatibleDC and end with DeleteDC.
 */
#include "platform/winstub/gdi_api.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/winstub/device_context.h"
#include "platform/winstub/gdi_bitmap.h"
#include "platform/winstub/gdi_object_table.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/process_api.h"
#include "platform/winstub/stretch_pixels.h"
#include "platform/winstub/window_resources.h"

namespace {

using winstub::DeviceContext;
using winstub::GdiBitmap;
using winstub::GdiObjectTable;

std::shared_ptr<DeviceContext> FindDC(HDC dc) {
  auto found = GdiObjectTable::Get().FindAs<DeviceContext>(dc);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// A header of the one DIB format carried: 24 bits, BI_RGB, one plane.
bool IsCarriedDib(const BITMAPINFOHEADER& header) {
  // A larger biSize is accepted, for the later header versions begin with the same fields. A
  // negative height is allowed and marks rows stored top first; zero is not.
  return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biWidth > 0 &&
         header.biHeight != 0 && header.biPlanes == 1 && header.biBitCount == 24 &&
         header.biCompression == BI_RGB;
}

// Widened before the sign changes, because the smallest LONG has no positive counterpart in 32
// bits.
int64_t Magnitude(LONG value) { return value < 0 ? -int64_t{value} : int64_t{value}; }

}  // namespace

HDC GetDC(HWND window) {
  if (!window) {
    return static_cast<HDC>(GdiObjectTable::Get().Add(
        std::make_shared<DeviceContext>(DeviceContext::Kind::kScreen)));
  }
  const auto showing = winstub::FindShowingWindow(window);
  if (!showing) return nullptr;
  auto dc = std::make_shared<DeviceContext>(DeviceContext::Kind::kWindow);
  // Not shared yet, so set without the table's lock. A resize later gives the window new
  // pixels; this DC keeps drawing into the ones it was given, as a DC of a resized window does.
  dc->selected = showing->surface.pixels();
  return static_cast<HDC>(GdiObjectTable::Get().Add(std::move(dc)));
}

int ReleaseDC(HWND /*window*/, HDC dc) {
  GdiObjectTable& table = GdiObjectTable::Get();
  // The window is not needed, as the kind of the DC decides. A memory DC matches neither kind and
  // gives 0.
  return table.DeleteDC(dc, DeviceContext::Kind::kWindow) ||
                 table.DeleteDC(dc, DeviceContext::Kind::kScreen)
             ? 1
             : 0;
}

HDC CreateCompatibleDC(HDC dc) {
  // The DC given is only checked; the new one takes nothing from it. Null is allowed.
  if (dc && !FindDC(dc)) return nullptr;
  return GdiObjectTable::Get().AddMemoryDC();
}

BOOL DeleteDC(HDC dc) {
  if (!GdiObjectTable::Get().DeleteDC(dc, DeviceContext::Kind::kMemory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HBITMAP CreateDIBitmap(HDC dc,
                       const BITMAPINFOHEADER* header,
                       DWORD init,
                       const void* bits,
                       const BITMAPINFO* info,
                       UINT usage) {
  if (!FindDC(dc)) return nullptr;
  if (!header || header->biWidth <= 0 || header->biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool initialise = (init & CBM_INIT) != 0;
  // The bits are copied without scaling, so their header must have the same width and height as
  // the bitmap; the heights may differ in sign, which is only the row order.
  if (initialise &&
      (!bits || !info || usage != DIB_RGB_COLORS || !IsCarriedDib(info->bmiHeader) ||
       info->bmiHeader.biWidth != header->biWidth ||
       Magnitude(info->bmiHeader.biHeight) != Magnitude(header->biHeight))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int height = static_cast<int>(Magnitude(header->biHeight));
  auto bitmap = GdiBitmap::Create(GdiBitmap::Kind::kDeviceDependent, header->biWidth, height,
                                  /*bottom_up=*/false);
  if (!bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (initialise) {
    // DIB rows and ours have the same length; only their order may differ.
    const winstub::PixelRows& to = bitmap->pixels();
    const bool bottom_up = info->bmiHeader.biHeight > 0;
    const auto* from = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
      // For a bottom-up source of height 3, row 0 comes from stored row 2, row 1 from 1 and row 2
      // from 0.
      const size_t stored = static_cast<size_t>(bottom_up ? height - 1 - y : y);
      std::memcpy(to.row(y), from + stored * to.row_bytes, to.row_bytes);
    }
  }
  return static_cast<HBITMAP>(GdiObjectTable::Get().Add(std::move(bitmap)));
}

HBITMAP CreateDIBSection(HDC dc,
                         const BITMAPINFO* info,
                         UINT usage,
                         void** bits,
                         HANDLE section,
                         DWORD /*offset*/) {
  if (dc && !FindDC(dc)) return nullptr;
  // The pixels live in the bitmap's own memory, so a file mapping handed in as the section is
  // refused rather than ignored.
  if (!info || usage != DIB_RGB_COLORS || section || !IsCarriedDib(info->bmiHeader)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  auto bitmap = GdiBitmap::Create(GdiBitmap::Kind::kDibSection, header.biWidth,
                                  static_cast<int>(Magnitude(header.biHeight)),
                                  /*bottom_up=*/header.biHeight > 0);
  if (!bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The caller gets the address of the bitmap's own pixels, so what it writes there shows without
  // another call, and the pointer must not outlive the bitmap.
  if (bits) *bits = bitmap->pixels().bits;
  return static_cast<HBITMAP>(GdiObjectTable::Get().Add(std::move(bitmap)));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto context = FindDC(dc);
  if (!context) return nullptr;
  auto bitmap = GdiObjectTable::Get().FindAs<GdiBitmap>(object);
  // Only a memory DC takes a bitmap: a window DC draws into the pixels GetDC() gave it and a
  // screen DC has none.
  if (!bitmap || context->kind() != DeviceContext::Kind::kMemory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return GdiObjectTable::Get().Select(context.get(), object, bitmap);
}

int GetObjectW(HANDLE object, int size, LPVOID buffer) {
  auto bitmap = GdiObjectTable::Get().FindAs<GdiBitmap>(object);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null buffer asks for the size needed; a buffer that is too small gets nothing, not a part.
  if (!buffer) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAP description = bitmap->Describe();
  std::memcpy(buffer, &description, sizeof(description));
  return sizeof(BITMAP);
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!GdiObjectTable::Get().DeleteBitmap(object)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto context = FindDC(dc);
  return context ? context->background.exchange(color) : CLR_INVALID;
}

BOOL ExtTextOutW(HDC dc,
                 int /*x*/,
                 int /*y*/,
                 UINT options,
                 const RECT* rect,
                 LPCWSTR /*text*/,
                 UINT count,
                 const int* /*dx*/) {
  auto context = FindDC(dc);
  if (!context) return FALSE;
  // Text is not drawn. With no characters the call still fills the rectangle with the background
  // colour, which is the one use served here.
  if (count != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto target = GdiObjectTable::Get().DrawingTarget(*context);
  if (!(options & ETO_OPAQUE) || !rect || !target) return TRUE;
  const winstub::PixelRows& pixels = target->pixels();
  // Cut to the bitmap: on one 10 pixels wide, a rectangle from -5 to 20 becomes 0 to 10. Edges in
  // reverse order leave the loops empty.
  const int left = std::clamp<LONG>(rect->left, 0, pixels.width);
  const int right = std::clamp<LONG>(rect->right, 0, pixels.width);
  const int top = std::clamp<LONG>(rect->top, 0, pixels.height);
  const int bottom = std::clamp<LONG>(rect->bottom, 0, pixels.height);
  const COLORREF color = context->background.load();
  // A COLORREF holds red in its low byte, while the pixels are stored blue first: 0x00112233
  // becomes 0x11, 0x22, 0x33.
  const uint8_t bgr[3] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                          static_cast<uint8_t>(color)};
  for (int y = top; y < bottom; ++y) {
    uint8_t* out = pixels.row(y) + left * 3;
    for (int x = left; x < right; ++x, out += 3) std::memcpy(out, bgr, 3);
  }
  return TRUE;
}

int SetStretchBltMode(HDC dc, int mode) {
  auto context = FindDC(dc);
  if (!context) return 0;
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return context->stretch_mode.exchange(mode);
}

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
                DWORD raster_operation) {
  auto to = FindDC(destination);
  auto from = FindDC(source);
  if (!to || !from) return FALSE;
  if (raster_operation != SRCCOPY || width < 0 || height < 0 || source_width < 0 ||
      source_height < 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto read = GdiObjectTable::Get().BlitSource(*from);
  if (!read) {
    // The screen has no pixels to read.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const winstub::PixelRows& in = read->pixels();
  // The sums are taken in 64 bits, since a source_x near the largest int plus a width would
  // overflow and slip past the limit.
  if (source_x < 0 || source_y < 0 || int64_t{source_x} + source_width > in.width ||
      int64_t{source_y} + source_height > in.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Looked up after the checks, so bad arguments fail even when there is nowhere to draw.
  auto target = GdiObjectTable::Get().DrawingTarget(*to);
  if (!target || width == 0 || height == 0 || source_width == 0 || source_height == 0)
    return TRUE;
  const winstub::StretchFilter filter = to->stretch_mode.load() == HALFTONE
                                            ? winstub::StretchFilter::kArea
                                            : winstub::StretchFilter::kNearest;
  winstub::PixelRows from_pixels = in;
  std::vector<uint8_t> copy;
  if (read == target) {
    // Reading and writing one bitmap: read from a copy of it.
    copy.assign(in.bits, in.bits + in.row_bytes * static_cast<size_t>(in.height));
    // Only the pointer is changed; width, height and row order stay, as the copy has the same
    // layout.
    from_pixels.bits = copy.data();
  }
  winstub::StretchPixels(from_pixels, {source_x, source_y, source_width, source_height},
                         target->pixels(), {x, y, width, height}, filter);
  return TRUE;
}

DWORD GetGuiResources(HANDLE process, DWORD flags) {
  // Objects are counted for this process alone, as the table knows no other.
  if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<DWORD>(GdiObjectTable::Get().Count());
}
