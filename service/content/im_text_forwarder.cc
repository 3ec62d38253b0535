/*
 * Looks the window up anew for each text, converts the text to UTF-8 and sends it in one blocking
 * message. A missing window gives false silently, a failed send gives false with a warning.
 */
#include "service/content/im_text_forwarder.h"

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"

namespace content {

bool ImTextForwarder::Forward(const std::u16string& text) const {
  HWND window = FindWindowExW(nullptr, nullptr, kWindowClass, nullptr);
  if (!window)
    return false;
  std::string utf8 = base::WideToUTF8(text);
  // The receiver takes a C string: the count stops at the first NUL, which is not sent.
  const size_t nul = utf8.find('\0');
  if (nul != std::string::npos)
    utf8.resize(nul);

  COPYDATASTRUCT record{};
  record.dwData = 0;
  record.cbData = static_cast<DWORD>(utf8.size());
  record.lpData = utf8.data();
  DWORD_PTR result = 0;
  // The receiver's own answer in `result` is not examined: a send that completes counts as
  // delivered, whatever the window returned.
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &result)) {
    LOG(WARNING) << "The IM window did not take the text within " << kSendTimeoutMs
                 << " ms; it is dropped.";
    return false;
  }
  return true;
}

}  // namespace content
