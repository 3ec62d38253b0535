#ifndef PLATFORM_WINSTUB_RUNTIME_DIR_H_
#define PLATFORM_WINSTUB_RUNTIME_DIR_H_

#include <optional>
#include <string>

namespace winstub {

// The per-user folder that holds window sockets and mutex lock files: $SORVETIL_RUNTIME_DIR,
// else $XDG_RUNTIME_DIR/sorvetil, else /tmp/sorvetil-<uid>. It is created with mode 0700 when
// missing; an existing one must be a real folder owned by this user, and is narrowed to 0700
// when it is open to others. Only then can a socket in it be trusted to be this user's.
// Empty when no such folder can be had.
std::optional<std::string> RuntimeDirectory();

// Creates `path` and its missing parents with `mode`; true when it exists as a folder after.
bool CreateDirectories(const std::string& path, unsigned mode);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_RUNTIME_DIR_H_
