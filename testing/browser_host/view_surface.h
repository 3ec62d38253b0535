// The browser's drawing surface for a plug-in's view: a top-down 24-bit DIB section the host
// owns, selected into a memory DC that the host hands to the plug-in's Paint, and saved as a
// PNG file for outside tools to judge.
#ifndef TESTING_BROWSER_HOST_VIEW_SURFACE_H_
#define TESTING_BROWSER_HOST_VIEW_SURFACE_H_

#include <cstdint>
#include <string>

#include "platform/winstub/gdi_api.h"

namespace browser_host {

class ViewSurface {
 public:
  ViewSurface(int width, int height);
  ~ViewSurface();
  ViewSurface(const ViewSurface&) = delete;
  ViewSurface& operator=(const ViewSurface&) = delete;

  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Every pixel set to the colour.
  void Fill(uint8_t red, uint8_t green, uint8_t blue);
  // B, G, R of pixel (x, y), row 0 at the top.
  const uint8_t* pixel(int x, int y) const;
  // Whether every pixel of rows [top, bottom) and columns [left, right) has the colour.
  bool HasColour(int left, int top, int right, int bottom, uint8_t red, uint8_t green,
                 uint8_t blue) const;

  // An 8-bit RGB PNG of the surface; false when the file cannot be written.
  bool SavePng(const std::string& path) const;
  // The same of the area's part that lies on the surface; false also when none does.
  bool SaveAreaPng(const std::string& path, const RECT& area) const;

 private:
  const int width_;
  const int height_;
  const size_t row_bytes_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ stock_ = nullptr;
  uint8_t* bits_ = nullptr;
};

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_VIEW_SURFACE_H_
