/*
 * Carries out each registry operation as a full cycle on the root's file: find the folder, take
 * the lock, read and parse the text, then run the caller's function on the resulting hive. Modify
 * also writes the hive back when that function reports a change. Nothing is cached between calls,
 * so the lock has to be held from the read to the rename.
 */
#include "platform/winstub/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "platform/winstub/scoped_fd.h"
#include "platform/winstub/warning_log.h"
#include "platform/winstub/win_errors.h"

namespace winstub {
namespace {

bool ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  base::FileReadError error = base::FileReadError::kNone;
  ScopedFd fd(base::OpenRegularFileForReading(base::FilePath(path), &error));
  if (!fd.is_valid()) {
    // Only a missing file counts as empty; other failures are reported, or Modify would save a
    // nearly empty hive over existing keys.
    if (error == base::FileReadError::kNotFound)
      return true;  // no file yet: an empty hive
    // A FIFO or a device in the hive's place would hold every registry call; it is refused
    // (and, being unreadable, never written over).
    if (error == base::FileReadError::kNotRegularFile)
      LogWarning("registry file " + path + " is not a regular file: not used");
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

// The temporary file sits beside the target because rename works only within one filesystem. The
// process id in its name suffices, as Modify calls this under the exclusive lock.
bool WriteAtomically(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  ScopedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.is_valid())
    return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ::unlink(temp.c_str());
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename makes it current. Releasing the descriptor lets
  // the result of close be checked without closing it twice.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0 ||
      ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Holds the root's lock file locked for the scope.
ScopedFd LockRoot(const std::string& dir, const std::string& root_name, bool exclusive) {
  ScopedFd fd(::open((dir + "/" + root_name + ".lock").c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.is_valid())
    return fd;
  int rc;
  do {
    rc = ::flock(fd.get(), exclusive ? LOCK_EX : LOCK_SH);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0)
    fd.reset();
  return fd;
}

}  // namespace

// A variable set to an empty string counts as unset. The folder is created even when the caller
// only wants to read.
std::optional<std::string> RegistryStore::Directory() {
  std::string dir;
  if (const char* own = std::getenv("SORVETIL_REGISTRY"); own && *own) {
    dir = own;
  } else {
    std::string appdata;
    if (const char* a = std::getenv("SORVETIL_APPDATA"); a && *a) {
      appdata = a;
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
      appdata = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      appdata = std::string(h) + "/.config";
    } else {
      return std::nullopt;
    }
    dir = appdata + "/sorvetil-registry";
  }
  if (!base::CreateDirectory(base::FilePath(dir)))
    return std::nullopt;
  return dir;
}

// The reader runs under the shared lock, so it must not call Modify on the same root: that would
// wait for its own caller.
LONG RegistryStore::Read(const std::string& root_name, const Reader& reader) {
  const auto dir = Directory();
  if (!dir)
    return ERROR_CANTREAD;
  ScopedFd lock = LockRoot(*dir, root_name, false);
  if (!lock.is_valid())
    return ERROR_CANTREAD;
  std::string text;
  RegistryHive hive;
  if (!ReadWholeFile(*dir + "/" + root_name + ".reg", &text) || !hive.Parse(text)) {
    return ERROR_CANTREAD;
  }
  return reader(hive);
}

LONG RegistryStore::Modify(const std::string& root_name, const Writer& writer) {
  const auto dir = Directory();
  if (!dir)
    return ERROR_CANTWRITE;
  ScopedFd lock = LockRoot(*dir, root_name, true);
  if (!lock.is_valid())
    return ERROR_CANTWRITE;
  const std::string path = *dir + "/" + root_name + ".reg";
  std::string text;
  RegistryHive hive;
  // A file we cannot read is never overwritten: that would lose every key in it.
  if (!ReadWholeFile(path, &text) || !hive.Parse(text))
    return ERROR_CANTREAD;
  bool changed = false;
  // A reported change is saved whatever code the writer returns, and a failed save replaces that
  // code.
  const LONG result = writer(hive, &changed);
  if (changed && !WriteAtomically(path, hive.Serialize()))
    return ERROR_CANTWRITE;
  return result;
}

}  // namespace winstub
