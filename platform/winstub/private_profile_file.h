#ifndef PLATFORM_WINSTUB_PRIVATE_PROFILE_FILE_H_
#define PLATFORM_WINSTUB_PRIVATE_PROFILE_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

#include "base/files/file_util.h"
#include "platform/winstub/win_types.h"

namespace winstub {

// One reading of an initialisation file, for the private-profile reads of one or more keys:
// a reader of several keys makes one and asks it for each, so the file is read once per
// reading pass rather than once per key. Only a regular file is read (a FIFO or a device in
// its place never holds the reader), and at most kMaxBytes of it: a longer file counts as far
// as the limit, as the platform's profile files of old did. The answers are those of the
// private-profile calls (see profile_api.h).
class PrivateProfileFile {
 public:
  static constexpr size_t kMaxBytes = 64 * 1024;

  // Reads the file now; a null name reads nothing.
  explicit PrivateProfileFile(LPCWSTR file_name);
  explicit PrivateProfileFile(const std::string& path);

  // Whether the file could be read (also when it was cut at the limit), and if not, why.
  bool readable() const { return contents_.has_value(); }
  base::FileReadError read_error() const { return read_error_; }

  DWORD GetString(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer,
                  DWORD size) const;
  UINT GetInt(LPCWSTR section, LPCWSTR key, int default_value) const;

 private:
  // The value of the key, or nothing when the file was not read or has no such key.
  std::optional<std::u16string> FindValue(LPCWSTR section, LPCWSTR key) const;

  std::optional<std::string> contents_;
  base::FileReadError read_error_ = base::FileReadError::kNone;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_PRIVATE_PROFILE_FILE_H_
