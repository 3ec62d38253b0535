#ifndef PLATFORM_WINSTUB_WINDOW_SOCKET_NAME_H_
#define PLATFORM_WINSTUB_WINDOW_SOCKET_NAME_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace winstub {

// The file name of a window's socket in the runtime folder:
//   <m|t>.<encoded class>.<pid>.<thread id>.<serial>.wnd
// 'm' for message-only, 't' for top-level. The class is folded to lower case before encoding, as
// class names compare without case. The ids in the name are only a unique tag and the thread id
// GetWindowThreadProcessId reports; the owning process is always taken from the kernel.
struct WindowSocketName {
  bool message_only = true;
  std::string encoded_class;
  pid_t pid = 0;
  pid_t thread_id = 0;
  std::uint64_t serial = 0;

  std::string Format() const;
  static std::optional<WindowSocketName> Parse(const std::string& file_name);
  // The class part as stored for `class_utf8`.
  static std::string EncodeClass(const std::string& class_utf8);
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WINDOW_SOCKET_NAME_H_
