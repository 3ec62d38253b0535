// The other process of the cross-process tests. Commands (first argument):
//   window <class> <answer>     makes a message-only window, prints "ready", then pumps its
//                               messages; each WM_COPYDATA prints "copydata <dwData> <hex>" and
//                               is answered with <answer>. "destroy" on stdin destroys it;
//                               end of stdin ends the program.
//   send <class> <hex> <ms>     finds the window and sends the bytes; prints
//                               "sent <ok> <result> <error> <owner pid>" or "none".
//   find <class>                prints "ready", then looks for windows of the class over and
//                               over until stdin ends.
//   mutex <name>                opens the mutex, prints "existed <0|1>", takes it, prints
//                               "owned", then holds it until stdin ends.
//   raw-send-as <uid> <path> <hex>  becomes <uid>, connects to the socket file itself and
//                               sends one request; prints "reply <result>", "closed" or
//                               "connect-failed".
//   reg-query <HKCU|HKLM> <key> <value>  prints "value <type> <hex>" or "error <code>".

#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/winstub/copy_data_wire.h"
#include "platform/winstub/utf16.h"
#include "platform/winstub/win32.h"

namespace {

LRESULT g_answer = 0;

std::string ToHex(const void* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out.empty() ? "-" : out;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  if (hex == "-")
    return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    Say("copydata " + std::to_string(cds->dwData) + " " + ToHex(cds->lpData, cds->cbData));
    return g_answer;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int RunWindow(const std::string& class_name, LRESULT answer) {
  g_answer = answer;
  const std::u16string name = winstub::Utf8ToUtf16(class_name);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = HelperProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name.c_str();
  if (!RegisterClassExW(&wc))
    return 2;
  HWND window = CreateWindowExW(0, name.c_str(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  if (!window)
    return 3;
  Say("ready");
  std::string input;
  for (;;) {
    pollfd fds[2] = {{winstub::GetMessageQueueFd(), POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR)
      return 4;
    if (fds[0].revents)
      winstub::DispatchPendingMessages();
    if (fds[1].revents) {
      char c;
      if (::read(0, &c, 1) <= 0)
        return 0;
      if (c != '\n') {
        input.push_back(c);
        continue;
      }
      if (input == "destroy")
        Say(DestroyWindow(window) ? "destroyed" : "destroy-failed");
      input.clear();
    }
  }
}

int RunSend(const std::string& class_name, const std::string& hex, UINT timeout_ms) {
  const std::u16string name = winstub::Utf8ToUtf16(class_name);
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr);
  if (!window) {
    Say("none");
    return 0;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  std::vector<std::uint8_t> bytes = FromHex(hex);
  COPYDATASTRUCT cds{0, static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
  DWORD_PTR result = 0;
  const LRESULT ok = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                         SMTO_ABORTIFHUNG, timeout_ms, &result);
  Say("sent " + std::to_string(ok ? 1 : 0) + " " + std::to_string(result) + " " +
      std::to_string(ok ? 0 : GetLastError()) + " " + std::to_string(pid));
  return 0;
}

int RunMutex(const std::string& name) {
  const std::u16string wide = winstub::Utf8ToUtf16(name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!mutex)
    return 2;
  Say(std::string("existed ") + (GetLastError() == ERROR_ALREADY_EXISTS ? "1" : "0"));
  if (WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
    return 3;
  Say("owned");
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

int RunRawSendAs(uid_t uid, const std::string& path, const std::string& hex) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
    return 2;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    Say("connect-failed " + std::to_string(errno));
    return 0;
  }
  winstub::CopyDataRequest request;
  request.message = WM_COPYDATA;
  request.data = FromHex(hex);
  const auto bytes = winstub::EncodeCopyDataRequest(request);
  // The window may refuse us before all bytes are in: that is a close, not a crash.
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    Say("closed");
    return 0;
  }
  std::uint8_t reply[8];
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) {
    Say("timeout");
    return 0;
  }
  std::int64_t result = 0;
  const ssize_t n = ::recv(fd, reply, sizeof(reply), MSG_WAITALL);
  if (n == 8 && winstub::DecodeCopyDataReply(reply, 8, &result)) {
    Say("reply " + std::to_string(result));
  } else {
    Say("closed");
  }
  return 0;
}

int RunFind(const std::string& class_name) {
  const std::u16string name = winstub::Utf8ToUtf16(class_name);
  Say("ready");
  pollfd in{0, POLLIN, 0};
  while (::poll(&in, 1, 0) == 0) FindWindowExW(HWND_MESSAGE, nullptr, name.c_str(), nullptr);
  return 0;
}

int RunRegQuery(const std::string& root, const std::string& key, const std::string& value) {
  HKEY opened = nullptr;
  const std::u16string wide_key = winstub::Utf8ToUtf16(key);
  const std::u16string wide_value = winstub::Utf8ToUtf16(value);
  LONG rc = RegOpenKeyExW(root == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, wide_key.c_str(),
                          0, KEY_READ, &opened);
  if (rc != ERROR_SUCCESS) {
    Say("error " + std::to_string(rc));
    return 0;
  }
  BYTE data[1024];
  DWORD size = sizeof(data);
  DWORD type = 0;
  rc = RegQueryValueExW(opened, wide_value.c_str(), nullptr, &type, data, &size);
  RegCloseKey(opened);
  if (rc != ERROR_SUCCESS) {
    Say("error " + std::to_string(rc));
    return 0;
  }
  Say("value " + std::to_string(type) + " " + ToHex(data, size));
  return 0;
}

// What a program started through the shell finds at its start: its arguments, its open
// descriptors and whether it leads a session of its own. Written to a side file that is then
// renamed, so the waiting test never reads half of it.
int RunReportStart(const std::vector<std::string>& args) {
  std::string report;
  for (size_t i = 2; i < args.size(); ++i) report += "arg " + args[i] + "\n";
  report += "fds";
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(fds))
        report += std::string(" ") + entry->d_name;
    }
    ::closedir(fds);
  }
  report += "\nsession-leader " + std::to_string(::getsid(0) == ::getpid() ? 1 : 0) + "\n";
  const std::string part = args[1] + ".part";
  std::ofstream(part) << report;
  return std::rename(part.c_str(), args[1].c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "window")
    return RunWindow(args[1], std::atol(args[2].c_str()));
  if (args.size() == 4 && args[0] == "send") {
    return RunSend(args[1], args[2], static_cast<UINT>(std::atol(args[3].c_str())));
  }
  if (args.size() == 2 && args[0] == "find")
    return RunFind(args[1]);
  if (args.size() == 2 && args[0] == "mutex")
    return RunMutex(args[1]);
  if (args.size() == 4 && args[0] == "raw-send-as") {
    return RunRawSendAs(static_cast<uid_t>(std::atol(args[1].c_str())), args[2], args[3]);
  }
  if (args.size() >= 2 && args[0] == "report-start")
    return RunReportStart(args);
  if (args.size() == 4 && args[0] == "reg-query")
    return RunRegQuery(args[1], args[2], args[3]);
  return 64;
}
