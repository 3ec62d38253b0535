// What a service may hand over as a preview picture: the width, height and size words of
// MSG_Render (the input's first 12 bytes), whether the section is sealed (the 13th), and the
// section itself (the rest of the input, as its whole length).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugins/launcher/preview_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  int32_t width, height;
  uint32_t picture_size;
  std::memcpy(&width, data, 4);
  std::memcpy(&height, data + 4, 4);
  std::memcpy(&picture_size, data + 8, 4);
  const bool sealed = (data[12] & 1) != 0;
  const uint8_t* section_bytes = data + 13;
  const size_t section_size = size - 13;

  winstub::ScopedFd section(::memfd_create("fuzz_section", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!section.is_valid() || ::ftruncate(section.get(), static_cast<off_t>(section_size)) != 0)
    return 0;
  if (section_size > 0 &&
      ::pwrite(section.get(), section_bytes, section_size, 0) != static_cast<ssize_t>(section_size))
    return 0;
  if (sealed) ::fcntl(section.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);

  static HDC screen = GetDC(nullptr);
  winstub::ScopedBitmap bitmap =
      launcher::CreatePreviewBitmap(screen, std::move(section), picture_size, {width, height});
  if (bitmap) {
    // Read every pixel back, so a bitmap made from bytes it should not have had shows.
    BITMAP description = {};
    GetObjectW(bitmap.get(), sizeof(description), &description);
    HDC memory = CreateCompatibleDC(screen);
    SelectObject(memory, bitmap.get());
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), description.bmWidth, description.bmHeight, 1,
                      24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC to = CreateCompatibleDC(nullptr);
    SelectObject(to, copy);
    StretchBlt(to, 0, 0, description.bmWidth, description.bmHeight, memory, 0, 0,
               description.bmWidth, description.bmHeight, SRCCOPY);
    DeleteDC(to);
    DeleteObject(copy);
    DeleteDC(memory);
  }
  return 0;
}
