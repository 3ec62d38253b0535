// The per-user runtime folder that holds this user's sockets and lock files (the IPC channel's
// sockets, window sockets, named-mutex lock files): $SORVETIL_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/sorvetil, else /tmp/sorvetil-<uid>.
#ifndef BASE_FILES_RUNTIME_DIRECTORY_H_
#define BASE_FILES_RUNTIME_DIRECTORY_H_

#include <string>

namespace base {

// The folder's path (without trailing '/'), without creating or checking anything: a client
// only connects there, and checks the server's credentials on the socket itself.
std::string RuntimeDirectoryPath();

// The folder, made with mode 0700 (parents too) when missing. An existing one must be a real
// folder (not a link) owned by this user, and is narrowed to 0700 when it is open to others;
// only then can a socket in it be trusted to be this user's. Empty when no such folder can be
// had.
std::string EnsureRuntimeDirectory();

}  // namespace base

#endif  // BASE_FILES_RUNTIME_DIRECTORY_H_
