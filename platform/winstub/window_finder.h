#ifndef PLATFORM_WINSTUB_WINDOW_FINDER_H_
#define PLATFORM_WINSTUB_WINDOW_FINDER_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace winstub {

// What a connect to a window's socket says about the window.
struct WindowProbe {
  enum class State {
    kLive,       // someone of this user listens; `pid` is the kernel's
    kStale,      // nobody listens any more (a process that ended without destroying it);
                 // the file has been removed
    kGone,       // no such socket
    kUntrusted,  // not a socket of this user
  };
  State state = State::kGone;
  pid_t pid = 0;
  ino_t inode = 0;
};

WindowProbe ProbeWindowSocket(const std::string& dir, const std::string& file_name);

// The socket file names in `dir` of message-only (or top-level) windows of the class with the
// given encoded name (every class when none), in a stable order.
std::vector<std::string> ListWindowSockets(const std::string& dir,
                                           bool message_only,
                                           const std::optional<std::string>& encoded_class);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WINDOW_FINDER_H_
