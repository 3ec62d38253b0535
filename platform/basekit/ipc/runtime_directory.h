// The per-user runtime folder that holds the channel sockets: $SORVETIL_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/sorvetil, else /tmp/sorvetil-<uid>.
#ifndef IPC_RUNTIME_DIRECTORY_H_
#define IPC_RUNTIME_DIRECTORY_H_

#include <string>

namespace IPC {

// The folder's path, without creating or checking anything (a client only connects there; the
// server's credentials are checked on the socket itself).
std::string RuntimeDirectoryPath();

// The folder, made with mode 0700 when missing. An existing one must be a real folder (not a
// link) owned by this user and is narrowed to 0700 when open to others; only then may a server
// put its socket there. Empty when no such folder can be had.
std::string EnsureRuntimeDirectory();

}  // namespace IPC

#endif  // IPC_RUNTIME_DIRECTORY_H_
