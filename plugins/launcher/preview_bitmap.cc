#include "plugins/launcher/preview_bitmap.h"

#include <fcntl.h>

#include "base/process/shared_memory.h"

namespace launcher {

namespace {

bool IsPreviewSide(int32_t side) { return side >= 1 && side <= kMaxPreviewSide; }

bool IsSealedAgainstShrinking(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & F_SEAL_SHRINK) != 0;
}

}  // namespace

winstub::ScopedBitmap CreatePreviewBitmap(HDC screen_dc,
                                          winstub::ScopedFd section,
                                          uint32_t size,
                                          const RenderParam& param) {
  if (!IsPreviewSide(param.width) || !IsPreviewSide(param.height)) return {};
  const int64_t row_bytes = (int64_t{param.width} * 3 + 3) & ~int64_t{3};
  if (row_bytes * param.height > size) return {};
  if (!IsSealedAgainstShrinking(section.get())) return {};
  // Map checks the size against the section's own (fstat), never the sender's word.
  base::SharedMemory memory(section.release(), /*read_only=*/true);
  if (!memory.Map(size)) return {};
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = param.width;
  info.bmiHeader.biHeight = param.height;  // positive: bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // The view is unmapped and the section closed when `memory` goes.
  return winstub::ScopedBitmap(CreateDIBitmap(screen_dc, &info.bmiHeader, CBM_INIT,
                                              memory.memory(), &info, DIB_RGB_COLORS));
}

}  // namespace launcher
