/*
 * Each function here turns one whole-file operation into a few POSIX calls and reports failure
 * only through its result. The file reads and the copy get their descriptor from
 * OpenRegularFileForReading, which refuses anything but a regular file. Writers open their own
 * descriptor and send the bytes through WriteAll. Calls that a signal may interrupt go through
 * RetryOnEintr. Nothing is kept between calls, so the file system is the only shared state.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace base {

namespace {

// Repeats a call interrupted by a signal.
template <typename F>
auto RetryOnEintr(F call) {
  // The type follows the call, int for open and ssize_t for read and write, so no count is
  // narrowed. Only -1 with EINTR repeats; another failure goes back with errno intact for the
  // caller.
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // One write may take fewer bytes than asked, so the rest is sent again from where it stopped:
    // 10 bytes of which 4 were taken leave data 4 further on and size 6. A result of 0 counts as
    // failure, which keeps the loop from spinning without progress.
    ssize_t written = RetryOnEintr([&] { return ::write(fd, data, size); });
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A nonzero result stops the nftw walk that calls this, so the first entry that cannot be removed
// fails the whole deletion.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

}  // namespace

bool PathExists(const FilePath& path) {
  return !path.empty() && ::access(path.value().c_str(), F_OK) == 0;
}

bool DirectoryExists(const FilePath& path) {
  struct stat info;
  return !path.empty() && ::stat(path.value().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateDirectory(const FilePath& path) {
  if (path.empty()) return false;
  std::vector<FilePath> missing;
  // Climbs from the wanted folder to the nearest one that exists, so the list runs deepest first.
  // With only /a present, /a/b/c gives /a/b/c, /a/b. A path that is its own DirName ends the
  // climb.
  for (FilePath current = path.StripTrailingSeparators(); !DirectoryExists(current);
       current = current.DirName()) {
    missing.push_back(current);
    if (current.DirName() == current) break;
  }
  // Walked backwards because mkdir needs the parent to exist: /a/b is made before /a/b/c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->value().c_str(), 0700) != 0 && !(errno == EEXIST && DirectoryExists(*it))) {
      // Another process may have made it meanwhile; anything else is a real failure.
      return false;
    }
  }
  return true;
}

bool DeleteFile(const FilePath& path, bool recursive) {
  if (path.empty()) return false;
  struct stat info;
  // lstat describes a link itself, so a link to a folder takes the unlink branch below and its
  // target stays.
  if (::lstat(path.value().c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlink(path.value().c_str()) == 0;
  if (!recursive) return ::rmdir(path.value().c_str()) == 0;
  // Depth first, without following links, so a link inside never leads the removal out.
  return ::nftw(path.value().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool CopyFile(const FilePath& from, const FilePath& to) {
  const int in = OpenRegularFileForReading(from);
  if (in < 0) return false;
  struct stat info;
  if (::fstat(in, &info) != 0) {
    ::close(in);
    return false;
  }
  int out = RetryOnEintr([&] {
    return ::open(to.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  info.st_mode & 0777);
  });
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  // Ends at a read of 0 bytes, the end of the file; a failed read or write ends it with ok
  // cleared, and both descriptors are still closed below.
  while (true) {
    ssize_t got = RetryOnEintr([&] { return ::read(in, buffer, sizeof(buffer)); });
    if (got == 0) break;
    if (got < 0 || !WriteAll(out, buffer, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(out) != 0) ok = false;
  return ok;
}

bool Move(const FilePath& from, const FilePath& to) {
  if (::rename(from.value().c_str(), to.value().c_str()) == 0) return true;
  // EXDEV means the two paths lie on different file systems, the one case where copying can help.
  // The source is deleted only after a complete copy, and a folder fails here because CopyFile
  // takes regular files only.
  if (errno != EXDEV) return false;
  return CopyFile(from, to) && DeleteFile(from, false);
}

const char* FileReadErrorText(FileReadError error) {
  // Without a default label the compiler can warn about an enumerator that has no case; kFailed
  // and values outside the enum reach the last return.
  switch (error) {
    case FileReadError::kNone:
      return "read";
    case FileReadError::kNotFound:
      return "not found";
    case FileReadError::kNotRegularFile:
      return "not a regular file";
    case FileReadError::kTooLarge:
      return "longer than allowed";
    case FileReadError::kFailed:
      break;
  }
  return "unreadable";
}

int OpenRegularFileForReading(const FilePath& path, FileReadError* error) {
  // Stands in when the caller passes no error, so the code below can set the reason without null
  // checks.
  FileReadError ignored;
  FileReadError& why = error ? *error : ignored;
  why = FileReadError::kNone;
  // Looked at before the open, so a device is never opened (an open may rewind a tape or take
  // a terminal), and again on the descriptor, for whatever took the path's place meanwhile.
  struct stat info;
  if (path.empty() || ::stat(path.value().c_str(), &info) != 0) {
    why = errno == ENOENT || errno == ENOTDIR ? FileReadError::kNotFound : FileReadError::kFailed;
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    why = FileReadError::kNotRegularFile;
    return -1;
  }
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = RetryOnEintr([&] {
    return ::open(path.value().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) {
    why = errno == ENOENT ? FileReadError::kNotFound : FileReadError::kFailed;
    return -1;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = FileReadError::kNotRegularFile;
    ::close(fd);
    return -1;
  }
  // A regular file never makes a read wait; the descriptor is handed out in the plain mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents,
                                 size_t max_size, FileReadError* error) {
  FileReadError ignored;
  FileReadError& why = error ? *error : ignored;
  // Cleared before the open, so a failure never leaves the caller's old text looking like file
  // contents.
  if (contents) contents->clear();
  const int fd = OpenRegularFileForReading(path, &why);
  if (fd < 0) return false;
  std::string data;
  char buffer[65536];
  while (true) {
    ssize_t got = RetryOnEintr([&] { return ::read(fd, buffer, sizeof(buffer)); });
    if (got == 0) break;
    if (got < 0) {
      why = FileReadError::kFailed;
      break;
    }
    // The data never grows past max_size, so this cannot wrap. With a limit of 4 and a 14-byte
    // file, room is 4: four bytes are kept and kTooLarge is set. A file of exactly max_size bytes
    // passes, since the next read returns 0.
    size_t room = max_size - data.size();
    if (static_cast<size_t>(got) > room) {
      data.append(buffer, room);
      why = FileReadError::kTooLarge;
      break;
    }
    data.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (contents) *contents = std::move(data);
  return why == FileReadError::kNone;
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return ReadFileToStringWithMaxSize(path, contents, SIZE_MAX);
}

int WriteFile(const FilePath& path, const char* data, int size) {
  if (size < 0) return -1;
  int fd = RetryOnEintr([&] {
    return ::open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  });
  if (fd < 0) return -1;
  bool ok = WriteAll(fd, data, static_cast<size_t>(size));
  if (::close(fd) != 0) ok = false;
  return ok ? size : -1;
}

bool WriteFile(const FilePath& path, StringPiece data) {
  // The other overload counts in int, so longer data is refused before the file is opened and
  // truncated.
  if (data.size() > static_cast<size_t>(INT_MAX)) return false;
  return WriteFile(path, data.data(), static_cast<int>(data.size())) ==
         static_cast<int>(data.size());
}

bool AppendToFile(const FilePath& path, StringPiece data) {
  int fd = RetryOnEintr([&] {
    // With O_APPEND the kernel moves to the current end of the file before each write.
    return ::open(path.value().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  });
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data.data(), data.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool GetFileSize(const FilePath& path, int64_t* size) {
  struct stat info;
  if (path.empty() || ::stat(path.value().c_str(), &info) != 0) return false;
  *size = static_cast<int64_t>(info.st_size);
  return true;
}

bool GetTempDir(FilePath* path) {
  const char* tmp = ::getenv("TMPDIR");
  *path = FilePath((tmp && tmp[0] == '/') ? tmp : "/tmp");
  return true;
}

bool GetCurrentDirectory(FilePath* path) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof(buffer)) == nullptr) return false;
  *path = FilePath(buffer);
  return true;
}

bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file) {
  std::string pattern = dir.Append(".sorvetil_XXXXXX").value();
  // mkostemp writes the chosen name over the six X characters, so it needs a writable string,
  // which then holds the real path.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  *temp_file = FilePath(pattern);
  return true;
}

bool CreateNewTempDirectory(StringPiece prefix, FilePath* new_dir) {
  FilePath tmp;
  if (!GetTempDir(&tmp)) return false;
  std::string pattern = tmp.Append(std::string(prefix) + "XXXXXX").value();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  *new_dir = FilePath(pattern);
  return true;
}

}  // namespace base
