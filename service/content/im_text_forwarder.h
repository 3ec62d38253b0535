// Forwards the page's IM texts to the window of another program of the user: a top-level
// window of class "DravuSorvIMSenderWindow" gets WM_COPYDATA with wParam 0, data identifier 0
// and the text's UTF-8 bytes up to its first NUL. The text is the page's JSON, forwarded
// unread. Without such a window nothing is sent. A receiver that does not answer is given up
// after a bounded wait, so the UI thread that forwards goes on.
#ifndef SERVICE_CONTENT_IM_TEXT_FORWARDER_H_
#define SERVICE_CONTENT_IM_TEXT_FORWARDER_H_

#include <string>

namespace content {

class ImTextForwarder {
 public:
  static constexpr char16_t kWindowClass[] = u"DravuSorvIMSenderWindow";
  static constexpr unsigned kSendTimeoutMs = 2000;

  ImTextForwarder() = default;
  ImTextForwarder(const ImTextForwarder&) = delete;
  ImTextForwarder& operator=(const ImTextForwarder&) = delete;

  // True when a window was found and answered within the time-out.
  bool Forward(const std::u16string& text) const;
};

}  // namespace content

#endif  // SERVICE_CONTENT_IM_TEXT_FORWARDER_H_
