/*
 * Exercises CreatePreviewBitmap with memory files standing in for the sections a service hands
 * over. Picture builds the pixel rows and Section puts them into a file with the chosen length and
 * seals, whose descriptor is then moved into the call. For good input, ReadBack blits the
 * resulting bitmap into a surface of known layout, so each pixel can be compared with its
 * coordinates. For bad input the result must be empty and the process's GDI object count
 * unchanged. Either way the descriptor must be closed when the call returns.
 */
#include "plugins/launcher/preview_bitmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/process_api.h"

namespace launcher {
namespace {

// The shrink seal matters most: touching a mapped page past the end of a file that was cut short
// raises SIGBUS.
constexpr int kShrinkSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// EBADF means that the number names no open descriptor; one opened in the meantime could reuse the
// number and look like a leak.
bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

DWORD GdiObjects() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

// A memory file of `section_size` bytes starting with `bytes`, with `seals` added (none when
// 0; a file that cannot be sealed at all for -1).
winstub::ScopedFd Section(const std::vector<uint8_t>& bytes, size_t section_size, int seals) {
  const unsigned flags = MFD_CLOEXEC | (seals >= 0 ? MFD_ALLOW_SEALING : 0);
  winstub::ScopedFd fd(::memfd_create("preview_test", flags));
  EXPECT_TRUE(fd.is_valid());
  EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(section_size)), 0);
  if (!bytes.empty()) {
    // The bytes have to fit in `section_size`, as a longer write would extend the file.
    EXPECT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }
  // Seals come last, because a grow or write seal would refuse the resizing and writing above.
  if (seals > 0) {
    EXPECT_EQ(::fcntl(fd.get(), F_ADD_SEALS, seals), 0);
  }
  return fd;
}

// A bottom-up DIB of distinct pixels: blue = x, green = y, red = 7, rows padded to 4.
std::vector<uint8_t> Picture(int width, int height) {
  // Width 5 gives 15 bytes of pixels, rounded up to 16.
  const size_t row_bytes = static_cast<size_t>((width * 3 + 3) & ~3);
  // Padding keeps the value 0xEE, so padding mistaken for pixels fails the comparison.
  std::vector<uint8_t> bytes(row_bytes * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    // The top row, y = 0, goes last in memory: for 8x3 it starts at byte 48 of 72.
    uint8_t* row = &bytes[row_bytes * (height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(x);
      row[x * 3 + 1] = static_cast<uint8_t>(y);
      row[x * 3 + 2] = 7;
    }
  }
  return bytes;
}

class PreviewBitmapTest : public ::testing::Test {
 protected:
  ~PreviewBitmapTest() override { ReleaseDC(nullptr, screen_); }

  // The bitmap's pixels, top row first, by a 1:1 blit into a top-down DIB section.
  std::vector<uint8_t> ReadBack(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info = {};
    // The negative height makes the surface top-down, so row y starts at `row_bytes * y`.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC to = CreateCompatibleDC(nullptr);
    HDC from = CreateCompatibleDC(nullptr);
    SelectObject(to, surface);
    SelectObject(from, bitmap);
    EXPECT_TRUE(StretchBlt(to, 0, 0, width, height, from, 0, 0, width, height, SRCCOPY));
    const size_t row_bytes = static_cast<size_t>((width * 3 + 3) & ~3);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = static_cast<uint8_t*>(bits) + row_bytes * y;
      // Leaves the padding out: at width 5, 15 of every 16 bytes are copied.
      pixels.insert(pixels.end(), row, row + width * 3);
    }
    // The contexts go first, since a bitmap still selected into one cannot be deleted; the
    // caller's bitmap is released the same way.
    DeleteDC(to);
    DeleteDC(from);
    DeleteObject(surface);
    return pixels;
  }

  HDC screen_ = GetDC(nullptr);
};

TEST_F(PreviewBitmapTest, TheBitmapHoldsTheBottomUpRowsTopRowFirst) {
  struct Case {
    int width, height;
    size_t section_size;
  };
  // As the service sends them (a section larger than the picture), and odd widths whose
  // rows carry padding.
  const Case cases[] = {{8, 3, 65536}, {5, 4, 64}, {1, 4096, 4 * 4096}, {4096, 1, 4096 * 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<uint8_t> picture = Picture(c.width, c.height);
    winstub::ScopedFd section = Section(picture, c.section_size, kShrinkSealed);
    // Noted before the move, which takes the descriptor out of `section`.
    const int fd = section.get();
    winstub::ScopedBitmap bitmap = CreatePreviewBitmap(
        screen_, std::move(section), static_cast<uint32_t>(picture.size()), {c.width, c.height});
    EXPECT_TRUE(IsClosed(fd));
    ASSERT_TRUE(bitmap);
    BITMAP description = {};
    GetObjectW(bitmap.get(), sizeof(description), &description);
    EXPECT_EQ(description.bmWidth, c.width);
    EXPECT_EQ(description.bmHeight, c.height);
    const std::vector<uint8_t> pixels = ReadBack(bitmap.get(), c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // ReadBack's rows are packed, so at width 5 pixel (2, 1) starts at (1 * 5 + 2) * 3 = 21.
        const uint8_t* pixel = &pixels[(static_cast<size_t>(y) * c.width + x) * 3];
        ASSERT_EQ(pixel[0], static_cast<uint8_t>(x));
        // Coordinates wrap at 256 just as in Picture, so row 4095 is expected to hold 255.
        ASSERT_EQ(pixel[1], static_cast<uint8_t>(y));
        ASSERT_EQ(pixel[2], 7);
      }
    }
  }
}

// What a hostile or broken sender may hand over: nothing is made, nothing stays open, and no
// byte past what was checked is read (the checks come before the mapping).
TEST_F(PreviewBitmapTest, BadPicturesMakeNothingAndCloseTheSection) {
  struct Case {
    const char* what;
    int width, height;
    // 64 bits wide so that the table can hold 0xFFFFFFFF unchanged; the call narrows it to
    // uint32_t.
    int64_t size;  // the sender's size word
    size_t section_size;
    int seals;
    bool pipe = false;
  };
  // 96 bytes: eight pixels take 24 bytes, which needs no padding.
  const int64_t rows = 8 * 3 * 4;
  // The other values are kept valid where possible, so that one check alone must refuse the case:
  // width 4097 needs 12292 bytes a row and is given 12300, leaving only the side limit to fail.
  const Case cases[] = {
      {"size one byte below the rows", 8, 4, rows - 1, 65536, kShrinkSealed},
      {"odd width without row padding", 5, 4, 5 * 3 * 4, 65536, kShrinkSealed},
      {"size past the section", 8, 4, rows + 1, rows, kShrinkSealed},
      {"size of 4 GiB - 1", 8, 4, 0xFFFFFFFF, 65536, kShrinkSealed},
      {"width 0", 0, 4, rows, 65536, kShrinkSealed},
      {"height 0", 8, 0, rows, 65536, kShrinkSealed},
      {"negative width", -8, 4, rows, 65536, kShrinkSealed},
      {"negative height", 8, -4, rows, 65536, kShrinkSealed},
      {"width above 4096", 4097, 1, 4100 * 3, 65536, kShrinkSealed},
      {"height above 4096", 1, 4097, 4 * 4097, 65536, kShrinkSealed},
      {"the largest sides", INT32_MAX, INT32_MAX, 0xFFFFFFFF, 65536, kShrinkSealed},
      {"unsealed", 8, 4, rows, 65536, 0},
      {"sealed, but not against shrinking", 8, 4, rows, 65536,
       F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL},
      {"a memory file that cannot be sealed", 8, 4, rows, 65536, -1},
      {"a pipe (size 0)", 8, 4, rows, 0, kShrinkSealed, true},
  };
  // Counted after the fixture obtained its screen context, so that one is in the baseline.
  const DWORD objects = GdiObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    winstub::ScopedFd section;
    if (c.pipe) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[1]);
      section.reset(ends[0]);
    } else {
      // The content is an 8x4 picture whatever sides the case claims.
      section = Section(Picture(8, 4), c.section_size, c.seals);
    }
    const int fd = section.get();
    EXPECT_FALSE(CreatePreviewBitmap(screen_, std::move(section), static_cast<uint32_t>(c.size),
                                     {c.width, c.height}));
    EXPECT_TRUE(IsClosed(fd));
    // Compared within the loop, so a leak is reported under the case that caused it.
    EXPECT_EQ(GdiObjects(), objects);
  }
}

}  // namespace
}  // namespace launcher
