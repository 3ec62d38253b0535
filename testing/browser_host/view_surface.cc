/*
 * Keeps a 24-bit picture in memory that GDI can draw on and the code can read directly. The
 * constructor ties a DIB section to a memory DC, so what is drawn through the DC and what Fill
 * writes land in the same bytes. The colour check and the PNG writers read those bytes back
 * through pixel, which does no bounds check of its own.
 */
#include "testing/browser_host/view_surface.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace browser_host {

// DIB rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets (15 + 3) &
// ~3 = 16.
ViewSurface::ViewSurface(int width, int height)
    : width_(width), height_(height), row_bytes_(static_cast<size_t>((width * 3 + 3) & ~3)) {
  BITMAPINFO info = {};
  // The negative height puts row 0 first in memory, so pixel offsets need no flipping.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint8_t*>(bits);
  stock_ = SelectObject(dc_, bitmap_);
}

ViewSurface::~ViewSurface() {
  // A bitmap cannot be deleted while a DC holds it, so the stock one goes back in first.
  SelectObject(dc_, stock_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

void ViewSurface::Fill(uint8_t red, uint8_t green, uint8_t blue) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      uint8_t* p = bits_ + row_bytes_ * y + x * 3;
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
}

const uint8_t* ViewSurface::pixel(int x, int y) const { return bits_ + row_bytes_ * y + x * 3; }

// The ranges must lie on the surface. An empty range gives true, as no pixel contradicts the
// colour.
bool ViewSurface::HasColour(int left, int top, int right, int bottom, uint8_t red,
                            uint8_t green, uint8_t blue) const {
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const uint8_t* p = pixel(x, y);
      if (p[0] != blue || p[1] != green || p[2] != red) return false;
    }
  }
  return true;
}

bool ViewSurface::SavePng(const std::string& path) const {
  return SaveAreaPng(path, {0, 0, width_, height_});
}

bool ViewSurface::SaveAreaPng(const std::string& path, const RECT& area) const {
  // Clips the area to the surface: columns -5 to 10 on a surface 8 wide become 0 to 8.
  const int left = std::max(0, static_cast<int>(area.left));
  const int top = std::max(0, static_cast<int>(area.top));
  const int right = std::min(width_, static_cast<int>(area.right));
  const int bottom = std::min(height_, static_cast<int>(area.bottom));
  if (left >= right || top >= bottom) return false;
  const int width = right - left;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports a failed write by jumping back here; only plain data lives across it.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(bottom - top), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = top; y < bottom; ++y) {
    // The surface keeps B, G, R; PNG wants R, G, B.
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = pixel(left + x, y);
      rgb[x * 3] = p[2];
      rgb[x * 3 + 1] = p[1];
      rgb[x * 3 + 2] = p[0];
    }
    png_write_row(png, rgb.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushing here brings out a late write error, which the fclose in the deleter would drop.
  return std::fflush(file.get()) == 0;
}

}  // namespace browser_host
