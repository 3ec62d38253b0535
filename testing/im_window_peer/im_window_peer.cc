// Plays the program that receives the service's IM texts: a top-level window of class
// "DravuSorvIMSenderWindow", made through our Win32 layer. It prints "ready" once the window
// exists, then one line per WM_COPYDATA it takes:
//   copydata <wParam> <dwData> <cbData> <hex bytes, or "-" for none>
// and answers 1. With --no-pump it never dispatches its messages, so senders wait in vain.
// It ends when its standard input ends, or after two minutes at the latest.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/winstub/win32.h"

namespace {

constexpr char16_t kClass[] = u"DravuSorvIMSenderWindow";
constexpr auto kMaxLifetime = std::chrono::minutes(2);

std::string Hex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out.empty() ? "-" : out;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA)
    return DefWindowProcW(window, message, wparam, lparam);
  const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  std::printf("copydata %llu %llu %lu %s\n", static_cast<unsigned long long>(wparam),
              static_cast<unsigned long long>(record->dwData),
              static_cast<unsigned long>(record->cbData),
              Hex(record->lpData, record->cbData).c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pump = !(argc > 1 && std::strcmp(argv[1], "--no-pump") == 0);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClass;
  if (!RegisterClassExW(&window_class))
    return 2;
  HWND window = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  if (!window)
    return 3;
  std::printf("ready\n");
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + kMaxLifetime;
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {winstub::GetMessageQueueFd(), POLLIN, 0}};
  while (std::chrono::steady_clock::now() < deadline) {
    if (::poll(watched, pump ? 2 : 1, 1000) < 0)
      continue;
    if (watched[0].revents) {
      char chunk[256];
      if (::read(STDIN_FILENO, chunk, sizeof(chunk)) <= 0)
        break;
    }
    if (pump && watched[1].revents)
      winstub::DispatchPendingMessages();
  }
  DestroyWindow(window);
  return 0;
}
