/*
 * Finds windows through their socket files: one function lists the names that fit a class and
 * kind, the other connects to a file to learn whether its window lives. A probe also cleans up,
 * removing a socket that nobody listens on.
 */
#include "platform/winstub/window_finder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/process/peer_credentials.h"
#include "platform/winstub/unix_socket.h"
#include "platform/winstub/window_resources.h"
#include "platform/winstub/window_socket_name.h"

namespace winstub {

WindowProbe ProbeWindowSocket(const std::string& dir, const std::string& file_name) {
  WindowProbe probe;
  struct stat st;
  // lstat does not follow a symbolic link, so a link is judged as itself and fails the socket test
  // below.
  if (::lstat((dir + "/" + file_name).c_str(), &st) != 0)
    return probe;
  probe.inode = st.st_ino;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
    probe.state = WindowProbe::State::kUntrusted;
    return probe;
  }
  int error = 0;
  ScopedFd fd = ConnectToPath(dir, file_name, &error);
  if (fd.is_valid()) {
    // The file's owner says nothing certain about who is listening, so the connected peer is
    // checked too.
    const auto peer = base::ReadPeerCredentials(fd.get());
    if (!peer || !base::IsTrustedPeer(*peer, ::geteuid())) {
      probe.state = WindowProbe::State::kUntrusted;
      return probe;
    }
    probe.state = WindowProbe::State::kLive;
    probe.pid = peer->pid;
    return probe;
  }
  if (error == EAGAIN) {
    // The backlog is full because the window's thread is not pumping: the window lives, but
    // the kernel cannot name its owner without a connection. The name's pid is the best left.
    const auto name = WindowSocketName::Parse(file_name);
    probe.state = WindowProbe::State::kLive;
    probe.pid = name ? name->pid : 0;
    return probe;
  }
  if (error == ECONNREFUSED) {
    // The inode read before connecting identifies the file that was probed, as opposed to a newer
    // one of the same name.
    UnlinkIfSame(dir, file_name, st.st_ino);
    probe.state = WindowProbe::State::kStale;
    return probe;
  }
  // Other connect errors leave the state at kGone and the file in place.
  return probe;
}

std::vector<std::string> ListWindowSockets(const std::string& dir,
                                           bool message_only,
                                           const std::optional<std::string>& encoded_class) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d)
    return names;
  while (dirent* entry = ::readdir(d)) {
    const std::string file_name = entry->d_name;
    const auto name = WindowSocketName::Parse(file_name);
    if (!name || name->message_only != message_only)
      continue;
    if (encoded_class && name->encoded_class != *encoded_class)
      continue;
    names.push_back(file_name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes repeated searches agree.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace winstub
