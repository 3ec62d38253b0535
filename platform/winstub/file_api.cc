/*
 * Copies, deletes and moves files with the platform's own calls and turns their failures into last
 * errors. Paths are converted from UTF-16 first. A copy passes through a temporary file that takes
 * the target's name only once writing, setting the mode and syncing have succeeded, so a failure
 * before that leaves the target as it was. A move is one rename, or an entry in the pending list
 * when it is delayed.
 */
#include "platform/winstub/file_api.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/winstub/errno_error.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/pending_file_renames.h"
#include "platform/winstub/scoped_fd.h"
#include "platform/winstub/utf16.h"

namespace {

// Must run directly after the failing call, before anything else can change errno.
BOOL FailWithErrno() {
  SetLastError(winstub::ErrorFromErrno(errno));
  return FALSE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool CopyBytes(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    // write() may accept only part of the buffer, so the rest is offered again from where it
    // stopped.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

}  // namespace

BOOL CopyFileW(LPCWSTR existing_file, LPCWSTR new_file, BOOL fail_if_exists) {
  if (!existing_file || !new_file || !*existing_file || !*new_file)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::string source = winstub::Utf16ToUtf8(existing_file);
  const std::string target = winstub::Utf16ToUtf8(new_file);
  // Non-blocking, so a FIFO in the source's place cannot hold the open until a writer comes;
  // anything but a regular file is refused below.
  winstub::ScopedFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.is_valid()) return FailWithErrno();
  struct stat source_stat;
  if (::fstat(in.get(), &source_stat) != 0) return FailWithErrno();
  if (!S_ISREG(source_stat.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat target_stat;
  // lstat() looks at the name itself, so a symbolic link counts as an existing target even when it
  // points nowhere.
  if (::lstat(target.c_str(), &target_stat) == 0) {
    if (fail_if_exists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(target_stat.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }

  // Made in the target's folder, because link() and rename() work only within one file system.
  std::string temporary = target + ".copy-XXXXXX";
  winstub::ScopedFd out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!out.is_valid()) return FailWithErrno();
  const bool written = CopyBytes(in.get(), out.get()) &&
                       ::fchmod(out.get(), source_stat.st_mode & 07777) == 0 &&
                       ::fsync(out.get()) == 0;
  // Kept now, since closing and unlinking may overwrite errno.
  const int write_error = errno;
  out.reset();
  if (!written) {
    ::unlink(temporary.c_str());
    SetLastError(winstub::ErrorFromErrno(write_error));
    return FALSE;
  }
  // Without overwriting, link() refuses a target that appeared meanwhile.
  const bool placed = fail_if_exists ? ::link(temporary.c_str(), target.c_str()) == 0
                                     : ::rename(temporary.c_str(), target.c_str()) == 0;
  const int place_error = errno;
  // After link() the file has two names and the temporary one must go; after a successful rename()
  // it is gone already.
  if (fail_if_exists || !placed) ::unlink(temporary.c_str());
  if (!placed) {
    SetLastError(winstub::ErrorFromErrno(place_error));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR file) {
  if (!file || !*file) return Fail(ERROR_INVALID_PARAMETER);
  if (::unlink(winstub::Utf16ToUtf8(file).c_str()) != 0) return FailWithErrno();
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existing_file, LPCWSTR new_file, DWORD flags) {
  if (!existing_file || !*existing_file) return Fail(ERROR_INVALID_PARAMETER);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    const LONG result = winstub::AppendPendingFileRename(
        existing_file, new_file ? std::u16string(new_file) : std::u16string(), replace);
    if (result != ERROR_SUCCESS) return Fail(static_cast<DWORD>(result));
    return TRUE;
  }
  if (!new_file || !*new_file) return Fail(ERROR_INVALID_PARAMETER);
  const std::string source = winstub::Utf16ToUtf8(existing_file);
  const std::string target = winstub::Utf16ToUtf8(new_file);
  // RENAME_NOREPLACE has the kernel test and move in one step; a separate check would leave a gap
  // in which the target could appear.
  const int moved = replace ? ::rename(source.c_str(), target.c_str())
                            : ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                                          RENAME_NOREPLACE);
  if (moved != 0) {
    // ErrorFromErrno() would answer ERROR_FILE_EXISTS, the code a refused copy gives; a refused
    // move has its own.
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    return FailWithErrno();
  }
  return TRUE;
}
