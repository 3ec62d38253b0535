/*
 * Checks the GDI calls of gdi_api.h through what a caller can observe: return values, last errors,
 * pixel bytes and the process's object count. Pixels are checked by way of Surface, a DIB section
 * whose memory the test reads directly; a device-dependent bitmap gives no access to its bits, so
 * its picture is first blitted onto a Surface. Several tests note the object count at the start
 * and compare it at the end, so a handle left behind by either a test or a refused call makes them
 * fail. That count is process-wide, so threads must be joined before it is compared.
 */
#include "platform/winstub/gdi_api.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/process_api.h"

namespace winstub {
namespace {

// Counts the DCs and bitmaps of the whole process, not of one test, so only differences between
// two calls mean anything.
DWORD GdiObjects() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

// The sign of `height` is passed on as it is: positive describes bottom-up rows, negative top-down
// ones. Fields not set here stay zero.
BITMAPINFO Info24(LONG width, LONG height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The check does not stop the test: if the call fails, the caller goes on with a zeroed BITMAP.
BITMAP Describe(HGDIOBJ object) {
  BITMAP bitmap = {};
  EXPECT_EQ(GetObjectW(object, sizeof(bitmap), &bitmap), static_cast<int>(sizeof(BITMAP)));
  return bitmap;
}

// A top-down DIB section selected into a memory DC: a surface whose bytes the test reads.
class Surface {
 public:
  // The height is negated so that the first row in memory is the top row of the picture, which
  // lets pixel() count y downwards from the start of the bits.
  Surface(int width, int height) : info_(Info24(width, -height)) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info_, DIB_RGB_COLORS, &bits_, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
    // Rounds the row up to a multiple of 4 bytes, as DIB rows are laid out: 6 pixels take 18
    // bytes, and (18 + 3) & ~3 gives 20.
    row_bytes_ = static_cast<size_t>((width * 3 + 3) & ~3);
  }
  // The old bitmap goes back first, because DeleteObject refuses a bitmap that is still selected.
  // Pointers from bits() and pixel() are dead after this.
  ~Surface() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  uint8_t* bits() const { return static_cast<uint8_t*>(bits_); }
  // Points at the blue byte; green and red follow. With 6 pixels to a row, pixel(1, 2) is at 2 *
  // 20 + 1 * 3 = 43. Coordinates are not checked.
  uint8_t* pixel(int x, int y) const { return bits() + y * row_bytes_ + x * 3; }
  // biHeight is negative here, so the minus sign gives the number of rows back.
  size_t size() const { return row_bytes_ * static_cast<size_t>(-info_.bmiHeader.biHeight); }
  // Covers the padding at the row ends as well as the pixels.
  void Fill(uint8_t value) { std::memset(bits_, value, size()); }

 private:
  BITMAPINFO info_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
  size_t row_bytes_ = 0;
};

TEST(GdiApiTest, TheScreenIs24BitsAndBitmapsDescribeThemselves) {
  // Taken before GetDC, so the screen DC counts as one of the new objects below.
  const DWORD before = GdiObjects();
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  BITMAPINFO info = Info24(5, 3);
  // Five pixels take 15 bytes, padded to 16, for three rows.
  std::vector<uint8_t> rows(16 * 3);
  HBITMAP ddb = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, rows.data(), &info,
                               DIB_RGB_COLORS);
  ASSERT_NE(ddb, nullptr);
  const BITMAP d = Describe(ddb);
  EXPECT_EQ(d.bmWidth, 5);
  EXPECT_EQ(d.bmHeight, 3);
  EXPECT_EQ(d.bmBitsPixel, 24);
  EXPECT_EQ(d.bmPlanes, 1);
  EXPECT_EQ(d.bmWidthBytes, 16);  // 15 bytes, counted in 16-bit words
  EXPECT_EQ(d.bmBits, nullptr);
  EXPECT_EQ(GetObjectW(ddb, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  // One byte short of a BITMAP is refused outright, not filled in part. `info` merely lends its
  // memory as a buffer.
  EXPECT_EQ(GetObjectW(ddb, sizeof(BITMAP) - 1, &info), 0);

  void* bits = nullptr;
  BITMAPINFO section_info = Info24(7, 2);
  HBITMAP section = CreateDIBSection(screen, &section_info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  const BITMAP s = Describe(section);
  EXPECT_EQ(s.bmWidthBytes, 24);  // 21 bytes padded to 4
  EXPECT_EQ(s.bmBits, bits);
  // The three are the screen DC, the device-dependent bitmap and the DIB section.
  EXPECT_EQ(GdiObjects(), before + 3);

  EXPECT_TRUE(DeleteObject(ddb));
  EXPECT_TRUE(DeleteObject(section));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(GdiObjects(), before);
  // Deleted handles stay invalid.
  EXPECT_FALSE(DeleteObject(ddb));
  // The old value must not lead to a newer object either, which holds because handle values are
  // not reused.
  EXPECT_EQ(GetObjectW(ddb, sizeof(BITMAP), &info), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// CreateDIBitmap reads DIB rows, padded to 4 bytes, bottom-up for a positive height and
// top-down for a negative one, in B, G, R order; the padding is never taken for a pixel.
TEST(GdiApiTest, CreateDIBitmapReadsDibRowsInTheirOrder) {
  HDC screen = GetDC(nullptr);
  for (LONG sign : {1, -1}) {
    SCOPED_TRACE(sign);
    const int width = 5, height = 3, row_bytes = 16;
    std::vector<uint8_t> dib(row_bytes * height, 0xAA);  // padding bytes stay 0xAA
    // With a positive height the first stored row is picture row 2, the lowest; with a negative
    // height it is picture row 0.
    for (int stored = 0; stored < height; ++stored) {
      // Picture row y: blue = 10 * y + x, green = 100 + x, red = 200.
      const int y = sign > 0 ? height - 1 - stored : stored;
      for (int x = 0; x < width; ++x) {
        uint8_t* pixel = &dib[stored * row_bytes + x * 3];
        // Blue runs from 0 to 24 and differs for each pixel, green from 100 to 104. None of the
        // three channels takes the padding's 0xAA (170), so a misplaced row, a swapped channel or
        // a padding byte read as a pixel shows up.
        pixel[0] = static_cast<uint8_t>(10 * y + x);
        pixel[1] = static_cast<uint8_t>(100 + x);
        pixel[2] = 200;
      }
    }
    BITMAPINFO info = Info24(width, sign * height);
    HBITMAP picture = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, dib.data(), &info,
                                     DIB_RGB_COLORS);
    ASSERT_NE(picture, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ stock = SelectObject(memory, picture);
    ASSERT_NE(stock, nullptr);
    Surface surface(width, height);
    // Equal extents copy pixel for pixel. The surface is top-down for both signs, so the expected
    // values below are the same in both rounds.
    ASSERT_TRUE(StretchBlt(surface.dc(), 0, 0, width, height, memory, 0, 0, width, height,
                           SRCCOPY));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(surface.pixel(x, y)[0], 10 * y + x) << x << "," << y;
        EXPECT_EQ(surface.pixel(x, y)[1], 100 + x);
        EXPECT_EQ(surface.pixel(x, y)[2], 200);
      }
    }
    // Putting the stock bitmap back answers the picture, which proves it was the one selected.
    EXPECT_EQ(SelectObject(memory, stock), picture);
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(picture));
  }
  ReleaseDC(nullptr, screen);
}

TEST(GdiApiTest, FormatsNotCarriedAreRefusedAndLeaveNothing) {
  HDC screen = GetDC(nullptr);
  // Taken after GetDC, so the screen DC is in both counts and only leftovers of refused calls
  // could make them differ.
  const DWORD before = GdiObjects();
  // Far more than the 48 bytes of a 4 x 4 picture with 24 bits per pixel.
  std::vector<uint8_t> bits(1 << 16);
  // `change` may edit the bitmap's header, the description of the bits, or both. The zero and
  // negative sizes are set in both, so that the size itself is the reason for refusal and not a
  // mismatch between the two.
  struct Case {
    const char* what;
    void (*change)(BITMAPINFOHEADER* header, BITMAPINFO* info);
    UINT usage = DIB_RGB_COLORS;
    bool with_bits = true;
  };
  const Case cases[] = {
      {"32 bits", [](BITMAPINFOHEADER*, BITMAPINFO* i) { i->bmiHeader.biBitCount = 32; }},
      {"8 bits", [](BITMAPINFOHEADER*, BITMAPINFO* i) { i->bmiHeader.biBitCount = 8; }},
      {"compressed", [](BITMAPINFOHEADER*, BITMAPINFO* i) { i->bmiHeader.biCompression = 3; }},
      {"two planes", [](BITMAPINFOHEADER*, BITMAPINFO* i) { i->bmiHeader.biPlanes = 2; }},
      {"short header", [](BITMAPINFOHEADER*, BITMAPINFO* i) { i->bmiHeader.biSize = 12; }},
      {"width 0", [](BITMAPINFOHEADER* h, BITMAPINFO* i) { h->biWidth = i->bmiHeader.biWidth = 0; }},
      {"negative width",
       [](BITMAPINFOHEADER* h, BITMAPINFO* i) { h->biWidth = i->bmiHeader.biWidth = -4; }},
      {"height 0",
       [](BITMAPINFOHEADER* h, BITMAPINFO* i) { h->biHeight = i->bmiHeader.biHeight = 0; }},
      {"sizes differ", [](BITMAPINFOHEADER* h, BITMAPINFO*) { h->biWidth = 5; }},
      {"too large",
       [](BITMAPINFOHEADER* h, BITMAPINFO*) {
         // A single row of this width would take about 6 GB, beyond the 2 GiB limit before the
         // height even counts.
         h->biWidth = 0x7fffffff;
         h->biHeight = 0x7fffffff;
       }},
      {"palette colours", [](BITMAPINFOHEADER*, BITMAPINFO*) {}, 1},
      {"no bits", [](BITMAPINFOHEADER*, BITMAPINFO*) {}, DIB_RGB_COLORS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BITMAPINFO info = Info24(4, 4);
    BITMAPINFOHEADER header = info.bmiHeader;
    c.change(&header, &info);
    // Without CBM_INIT the bits and their description are not needed, so the huge header is not
    // refused merely for differing from the 4 x 4 `info`.
    const DWORD init = std::string(c.what) == "too large" ? 0 : CBM_INIT;
    EXPECT_EQ(CreateDIBitmap(screen, &header, init, c.with_bits ? bits.data() : nullptr, &info,
                             c.usage),
              nullptr);
  }
  // A DIB section of a format not carried, or over a file-mapping section.
  BITMAPINFO info = Info24(4, 4);
  info.bmiHeader.biBitCount = 32;
  void* out = nullptr;
  EXPECT_EQ(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &out, nullptr, 0), nullptr);
  // Back to a format that is carried, so that the section handle is the only thing wrong with the
  // next call.
  info = Info24(4, 4);
  EXPECT_EQ(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &out,
                             reinterpret_cast<HANDLE>(0x104), 0),
            nullptr);
  // A DC that is not one.
  EXPECT_EQ(CreateDIBitmap(reinterpret_cast<HDC>(0x99990), &info.bmiHeader, CBM_INIT,
                           bits.data(), &info, DIB_RGB_COLORS),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GdiObjects(), before);
  ReleaseDC(nullptr, screen);
}

// A bitmap stands in one DC at a time and cannot be deleted while it does; DeleteDC releases
// it; the stock bitmap comes back from the first selection and survives DeleteObject.
TEST(GdiApiTest, SelectionRules) {
  const DWORD before = GdiObjects();
  BITMAPINFO info = Info24(4, 4);
  // Neither a DC nor a place for the bits pointer is needed to make a section.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(first);
  HGDIOBJ stock = SelectObject(first, bitmap);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(Describe(stock).bmWidth, 1);
  EXPECT_EQ(SelectObject(first, bitmap), bitmap);  // already there
  EXPECT_EQ(SelectObject(second, bitmap), nullptr);
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(stock));  // a stock object stays
  // Selecting what is already there answers the same handle. It also shows that the refused
  // selection above left the second DC unchanged.
  EXPECT_EQ(SelectObject(second, stock), stock);
  // Not into the screen's DC, and only bitmaps.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(SelectObject(screen, stock), nullptr);
  // A DC's handle is valid in the same table but does not stand for a bitmap.
  EXPECT_EQ(SelectObject(first, second), nullptr);
  EXPECT_FALSE(DeleteDC(screen));  // released, not deleted
  EXPECT_FALSE(DeleteObject(screen));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

  EXPECT_TRUE(DeleteDC(first));  // with the bitmap still selected
  EXPECT_EQ(Describe(bitmap).bmWidth, 4);
  // Works only because deleting the first DC cleared the bitmap's selected mark.
  EXPECT_EQ(SelectObject(second, bitmap), stock);
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_FALSE(DeleteDC(second));
  EXPECT_TRUE(DeleteObject(bitmap));
  // Nothing extra is left, although both memory DCs were deleted with the bitmap still selected.
  EXPECT_EQ(GdiObjects(), before);
  EXPECT_EQ(GetGuiResources(reinterpret_cast<HANDLE>(0x104), GR_GDIOBJECTS), 0u);
}

// The opaque fill of no characters paints the background colour over the rectangle, clipped
// to the bitmap; without ETO_OPAQUE nothing is painted; text is not carried.
TEST(GdiApiTest, OpaqueTextOutFillsTheClippedRectangle) {
  Surface surface(6, 4);
  surface.Fill(0x11);
  // A COLORREF holds red in its low byte while pixels are stored blue first, so this colour is
  // expected as the bytes 3, 2, 1.
  EXPECT_EQ(SetBkColor(surface.dc(), RGB(1, 2, 3)), RGB(255, 255, 255));
  const RECT nothing = {0, 0, 6, 4};
  EXPECT_TRUE(ExtTextOutW(surface.dc(), 0, 0, 0, &nothing, nullptr, 0, nullptr));
  EXPECT_EQ(surface.pixel(0, 0)[0], 0x11);
  // Right and bottom are exclusive: clipped to the 6 x 4 bitmap, this leaves columns 0 to 3 of
  // rows 2 and 3.
  const RECT past = {-100, 2, 4, 100};
  EXPECT_TRUE(ExtTextOutW(surface.dc(), 0, 0, ETO_OPAQUE, &past, u"", 0, nullptr));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool filled = y >= 2 && x < 4;
      EXPECT_EQ(surface.pixel(x, y)[0], filled ? 3 : 0x11) << x << "," << y;
      EXPECT_EQ(surface.pixel(x, y)[1], filled ? 2 : 0x11);
      EXPECT_EQ(surface.pixel(x, y)[2], filled ? 1 : 0x11);
    }
  }
  // A rectangle turned inside out covers nothing.
  const RECT inverted = {5, 4, 1, 0};
  EXPECT_TRUE(ExtTextOutW(surface.dc(), 0, 0, ETO_OPAQUE, &inverted, nullptr, 0, nullptr));
  EXPECT_EQ(surface.pixel(5, 0)[0], 0x11);
  EXPECT_FALSE(ExtTextOutW(surface.dc(), 0, 0, ETO_OPAQUE, &past, u"x", 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // The screen has no pixels: drawing there succeeds and changes nothing.
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(ExtTextOutW(screen, 0, 0, ETO_OPAQUE, &past, nullptr, 0, nullptr));
  ReleaseDC(nullptr, screen);
}

TEST(GdiApiTest, StretchBltArguments) {
  HDC screen = GetDC(nullptr);
  BITMAPINFO info = Info24(8, 8);
  // Eight pixels take exactly 24 bytes, so these rows have no padding. The picture's 0x40 differs
  // from the surface's 0x11, so a pixel that lands is noticed.
  std::vector<uint8_t> bits(24 * 8, 0x40);
  HBITMAP picture = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, bits.data(), &info,
                                   DIB_RGB_COLORS);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ stock = SelectObject(memory, picture);
  Surface surface(8, 8);
  surface.Fill(0x11);

  EXPECT_EQ(SetStretchBltMode(surface.dc(), HALFTONE), BLACKONWHITE);
  EXPECT_EQ(SetStretchBltMode(surface.dc(), HALFTONE), HALFTONE);
  // An unknown mode is refused and leaves HALFTONE set, which the comparison at the end of this
  // test relies on.
  EXPECT_EQ(SetStretchBltMode(surface.dc(), 9), 0);
  struct Case {
    const char* what;
    int x, y, w, h, sx, sy, sw, sh;
    DWORD rop;
    BOOL result;
  };
  // The source rectangle must fit the 8 x 8 picture: columns 4 to 8 run one past the right edge,
  // as 4 + 5 = 9. The destination may lie anywhere, since it is clipped.
  const Case cases[] = {
      {"source past the right", 0, 0, 4, 4, 4, 0, 5, 8, SRCCOPY, FALSE},
      {"source past the bottom", 0, 0, 4, 4, 0, 1, 8, 8, SRCCOPY, FALSE},
      {"negative source corner", 0, 0, 4, 4, -1, 0, 4, 4, SRCCOPY, FALSE},
      {"mirrored", 8, 0, -4, 4, 0, 0, 8, 8, SRCCOPY, FALSE},
      {"another operation", 0, 0, 4, 4, 0, 0, 8, 8, 0x00EE0086, FALSE},
      {"zero width", 0, 0, 0, 4, 0, 0, 8, 8, SRCCOPY, TRUE},
      {"zero source height", 0, 0, 4, 4, 0, 0, 8, 0, SRCCOPY, TRUE},
      {"wholly outside", 100, 100, 4, 4, 0, 0, 8, 8, SRCCOPY, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StretchBlt(surface.dc(), c.x, c.y, c.w, c.h, memory, c.sx, c.sy, c.sw, c.sh, c.rop),
              c.result);
    // The surface is not repainted between cases, so a stray write would stop the test at the case
    // that made it.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(surface.pixel(x, y)[0], 0x11);
  }
  // From the screen there is nothing to read; onto it nothing lands.
  EXPECT_FALSE(StretchBlt(surface.dc(), 0, 0, 4, 4, screen, 0, 0, 4, 4, SRCCOPY));
  EXPECT_TRUE(StretchBlt(screen, 0, 0, 4, 4, memory, 0, 0, 8, 8, SRCCOPY));
  // The same DCs with valid arguments do draw, so the refusals above came from the arguments and
  // not from the setup.
  EXPECT_TRUE(StretchBlt(surface.dc(), 0, 0, 8, 8, memory, 0, 0, 8, 8, SRCCOPY));
  EXPECT_EQ(surface.pixel(7, 7)[0], 0x40);
  // Within one bitmap a blit reads the picture as it was before it wrote: the same as from a
  // copy of it.
  for (size_t i = 0; i < surface.size(); ++i) surface.bits()[i] = static_cast<uint8_t>(i * 7);
  Surface copy(8, 8);
  // The 192 bytes just written are all different, since i * 7 modulo 256 does not repeat within
  // 256 steps; a pixel taken from the wrong place therefore shows.
  std::memcpy(copy.bits(), surface.bits(), surface.size());
  SetStretchBltMode(copy.dc(), HALFTONE);
  // Must come before the blit within `surface`, which overwrites part of the source that this one
  // reads.
  EXPECT_TRUE(StretchBlt(copy.dc(), 2, 3, 6, 5, surface.dc(), 0, 0, 8, 8, SRCCOPY));
  EXPECT_TRUE(StretchBlt(surface.dc(), 2, 3, 6, 5, surface.dc(), 0, 0, 8, 8, SRCCOPY));
  EXPECT_EQ(std::memcmp(copy.bits(), surface.bits(), surface.size()), 0);

  SelectObject(memory, stock);
  DeleteDC(memory);
  DeleteObject(picture);
  ReleaseDC(nullptr, screen);
}

// Threads making, selecting, drawing and deleting their own objects at once: the table and
// the selections stay whole and every object goes.
TEST(GdiApiTest, ObjectsOfManyThreadsAtOnce) {
  const DWORD before = GdiObjects();
  HDC screen = GetDC(nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The threads share the screen DC only as a model for new objects; nothing is drawn into it.
    threads.emplace_back([screen, t] {
      BITMAPINFO info = Info24(16, 9);
      std::vector<uint8_t> bits(48 * 9, static_cast<uint8_t>(t));
      for (int i = 0; i < 200; ++i) {
        HBITMAP picture = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, bits.data(), &info,
                                         DIB_RGB_COLORS);
        HDC memory = CreateCompatibleDC(screen);
        SelectObject(memory, picture);
        Surface surface(8, 4);
        SetStretchBltMode(surface.dc(), HALFTONE);
        EXPECT_TRUE(StretchBlt(surface.dc(), 0, 0, 8, 4, memory, 0, 0, 16, 9, SRCCOPY));
        // The source is one flat value, so the average over any area is again t; another value
        // would mean pixels of a different thread.
        EXPECT_EQ(surface.pixel(3, 2)[1], t);
        // The picture is still selected here, so the DC has to go first for DeleteObject to
        // succeed.
        EXPECT_TRUE(DeleteDC(memory));
        EXPECT_TRUE(DeleteObject(picture));
      }
    });
  }
  // The threads use the screen DC and add to the count, so they must end before the release and
  // the comparison.
  for (std::thread& thread : threads) thread.join();
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(GdiObjects(), before);
}

}  // namespace
}  // namespace winstub
