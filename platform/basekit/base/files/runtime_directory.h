// The per-user runtime folder that holds this user's sockets and lock files (the IPC channel's
// sockets, window sockets, named-mutex lock files): $SORVETIL_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/sorvetil, else /tmp/sorvetil-<uid>.
#ifndef BASE_FILES_RUNTIME_DIRECTORY_H_
#define BASE_FILES_RUNTIME_DIRECTORY_H_

#include <string>

namespace base {

// The folder's path (without trailing '/'), without creating or checking anything.
std::string RuntimeDirectoryPath();

// The folder, made with mode 0700 (parents too) when missing. It must be a real folder (not a
// link) owned by this user with mode 0700: only then is a socket in it this user's, and no one
// else can have put one there first (the /tmp fallback can be made by anybody). Empty when no
// such folder can be had, with `*error` saying why.
std::string EnsureRuntimeDirectory(std::string* error = nullptr);

// The same checks without making anything, for a side that only connects: a client must not
// trust a socket in a folder another user could have prepared.
std::string VerifiedRuntimeDirectory(std::string* error = nullptr);

}  // namespace base

#endif  // BASE_FILES_RUNTIME_DIRECTORY_H_
