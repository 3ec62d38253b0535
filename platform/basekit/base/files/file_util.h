// Whole-file operations on paths. Every function reports failure in its result and never
// logs: callers decide what a failure means for them.
#ifndef BASE_FILES_FILE_UTIL_H_
#define BASE_FILES_FILE_UTIL_H_

#include <cstdint>
#include <string>

#include "base/files/file_path.h"
#include "base/strings/string_piece.h"

namespace base {

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);

// Makes the folder and every missing parent; true also when the folder already exists,
// false when the path (or a parent) exists as something other than a folder.
bool CreateDirectory(const FilePath& path);

// True when the path is gone afterwards, so deleting a missing path succeeds. A folder is
// removed only with `recursive` (or when empty); symbolic links are removed, not followed.
bool DeleteFile(const FilePath& path, bool recursive);

// Renames, replacing an existing target file; across file systems it copies and deletes.
bool Move(const FilePath& from, const FilePath& to);
// Copies a regular file, replacing the target; the target keeps the source's mode bits.
bool CopyFile(const FilePath& from, const FilePath& to);

// Why a read of a file failed.
enum class FileReadError {
  kNone,
  kNotFound,
  // A folder, a FIFO, a device or a socket stands at the path: it is never opened for reading
  // (a FIFO would hold the open until some writer came, a device may never end).
  kNotRegularFile,
  // Longer than the limit: what fits was kept.
  kTooLarge,
  // Could not be opened or read for another reason.
  kFailed,
};

// "not found", "not a regular file", "longer than allowed", "unreadable" (and "read" for kNone),
// for callers' log lines.
const char* FileReadErrorText(FileReadError error);

// Opens a regular file for reading (close-on-exec): neither the open nor a read ever waits for
// another process, and whatever is not a regular file is refused. The descriptor, or -1 with
// `error` (when given) saying why.
int OpenRegularFileForReading(const FilePath& path, FileReadError* error = nullptr);

// The whole regular file; see OpenRegularFileForReading for what is refused.
bool ReadFileToString(const FilePath& path, std::string* contents);
// Fails, keeping the first `max_size` bytes in `contents`, when the file is longer.
bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents,
                                 size_t max_size, FileReadError* error = nullptr);

// Creates or truncates the file and writes `size` bytes: the count written, or -1.
int WriteFile(const FilePath& path, const char* data, int size);
bool WriteFile(const FilePath& path, StringPiece data);
bool AppendToFile(const FilePath& path, StringPiece data);

bool GetFileSize(const FilePath& path, int64_t* size);

// $TMPDIR when set and absolute, else /tmp.
bool GetTempDir(FilePath* path);
bool GetCurrentDirectory(FilePath* path);
// A new empty file (mode 0600) in `dir` with a unique name.
bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file);
// A new folder (mode 0700) in the temporary folder whose name starts with `prefix`.
bool CreateNewTempDirectory(StringPiece prefix, FilePath* new_dir);

}  // namespace base

#endif  // BASE_FILES_FILE_UTIL_H_
