// One preview picture that the service handed over in a shared section, made into a bitmap.
// The section holds the picture as a bottom-up 24-bit DIB (B, G, R; rows padded to 4 bytes,
// which the service's widths, multiples of 4, never need).
//
// What the service sends is checked before anything is mapped or made, so no byte beyond the
// mapping is read and no sender can fault the browser: both sides in 1..kMaxPreviewSide (the
// service renders at the view's size, at most 1200 x 1920); the picture's rows, as DIB rows,
// within the size given; the size within the section; and the section sealed against
// shrinking, since a sender could otherwise cut a memory file under the mapped view (which a
// Windows section cannot) and every later read of it would end the browser with SIGBUS.
#ifndef PLUGINS_LAUNCHER_PREVIEW_BITMAP_H_
#define PLUGINS_LAUNCHER_PREVIEW_BITMAP_H_

#include <cstdint>

#include "ipc_messages/render_param.h"
#include "platform/winstub/gdi_api.h"
#include "platform/winstub/scoped_bitmap.h"
#include "platform/winstub/scoped_fd.h"

namespace launcher {

inline constexpr int32_t kMaxPreviewSide = 4096;

// Maps `size` bytes of `section` read-only and makes a bitmap compatible with `screen_dc` of
// them; null when a check fails or the section cannot be mapped. The section is closed on
// every path.
winstub::ScopedBitmap CreatePreviewBitmap(HDC screen_dc,
                                          winstub::ScopedFd section,
                                          uint32_t size,
                                          const RenderParam& param);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_PREVIEW_BITMAP_H_
