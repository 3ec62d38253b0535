// Plays another program of the user that hands a channel id to the running service: it finds
// the service's message-only window "tovani_message_window" and sends it WM_COPYDATA with each
// text given, as a second service sends its id (UTF-16 units, one NUL appended and the
// terminating NUL counted), and prints one line per text:
//   sent <index> cbData <n> answer <result> <"answered" | "no answer">
// The texts are ASCII (any other byte is refused: exit 2). Exit 0 when every text was
// answered, 3 when there is no such window, 4 when a send got no answer in time.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/winstub/win32.h"

namespace {

constexpr char16_t kWindowClass[] = u"tovani_message_window";
// As long as a second service waits for the running one.
constexpr UINT kAnswerTimeoutMs = 20000;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: copydata_sender TEXT...\n");
    return 2;
  }
  std::vector<std::u16string> texts;
  for (int i = 1; i < argc; ++i) {
    std::u16string text;
    for (const char* c = argv[i]; *c; ++c) {
      if (static_cast<unsigned char>(*c) >= 0x80) {
        std::fprintf(stderr, "copydata_sender: text %d is not ASCII\n", i);
        return 2;
      }
      text.push_back(static_cast<char16_t>(*c));
    }
    text.push_back(u'\0');
    texts.push_back(std::move(text));
  }
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, nullptr);
  if (!window) {
    std::printf("no window\n");
    return 3;
  }
  int status = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    COPYDATASTRUCT record{};
    record.dwData = 0;
    record.cbData = static_cast<DWORD>((texts[i].size() + 1) * sizeof(char16_t));
    record.lpData = const_cast<char16_t*>(texts[i].c_str());
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0,
                                             reinterpret_cast<LPARAM>(&record),
                                             SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer);
    std::printf("sent %zu cbData %lu answer %llu %s\n", i + 1,
                static_cast<unsigned long>(record.cbData),
                static_cast<unsigned long long>(answer), sent ? "answered" : "no answer");
    std::fflush(stdout);
    if (!sent) status = 4;
  }
  return status;
}
