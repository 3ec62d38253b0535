#include "service/content/logged_page_text.h"

#include "service/content/json_token_blanking.h"

namespace content {

std::string LoggedPageText(const std::string& text) {
  // Blanked first, so that no cut can leave part of a token's value in view.
  std::string logged = BlankTokenValues(text);
  if (logged.size() <= kMaxLoggedPageTextBytes) return logged;
  const size_t length = logged.size();
  size_t cut = kMaxLoggedPageTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(logged[cut]) & 0xC0) == 0x80) --cut;
  logged.resize(cut);
  logged += "... (" + std::to_string(length) + " bytes)";
  return logged;
}

}  // namespace content
