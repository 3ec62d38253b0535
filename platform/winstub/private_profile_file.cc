/*
 * Loads an ini file into memory when constructed and answers key lookups from that copy, so later
 * edits to the file are not seen by the same object. FindValue turns the UTF-16 names into UTF-8,
 * searches contents_ and converts the result back. GetString and GetInt both go through it, then
 * apply their own rules for defaults, cutting and number parsing, and leave the outcome in the
 * last error.
 */
#include "platform/winstub/private_profile_file.h"

#include "base/files/file_path.h"
#include "platform/winstub/ini_reader.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/utf16.h"

namespace winstub {

namespace {

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// A null default counts as empty. Only spaces and tabs at the end go: "dflt  \t" becomes "dflt",
// while leading blanks stay.
std::u16string DefaultWithoutTrailingBlanks(LPCWSTR default_value) {
  std::u16string text = default_value ? std::u16string(default_value) : std::u16string();
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
    text.pop_back();
  return text;
}

}  // namespace

// A null name becomes the empty path, which the other constructor reports as kNotFound without
// touching the file system.
PrivateProfileFile::PrivateProfileFile(LPCWSTR file_name)
    : PrivateProfileFile(file_name ? Utf16ToUtf8(file_name) : std::string()) {}

PrivateProfileFile::PrivateProfileFile(const std::string& path) {
  if (path.empty()) {
    read_error_ = base::FileReadError::kNotFound;
    return;
  }
  std::string contents;
  const bool whole =
      base::ReadFileToStringWithMaxSize(base::FilePath(path), &contents, kMaxBytes, &read_error_);
  // A file over the limit still fills contents_, with read_error_ left at kTooLarge; after another
  // failure contents_ stays unset and lookups find nothing.
  if (whole || read_error_ == base::FileReadError::kTooLarge)
    contents_ = std::move(contents);
}

std::optional<std::u16string> PrivateProfileFile::FindValue(LPCWSTR section, LPCWSTR key) const {
  if (!contents_)
    return std::nullopt;
  const auto value = IniReader::FindValue(*contents_, Utf16ToUtf8(section), Utf16ToUtf8(key));
  if (!value)
    return std::nullopt;
  return Utf8ToUtf16(*value);
}

DWORD PrivateProfileFile::GetString(LPCWSTR section, LPCWSTR key, LPCWSTR default_value,
                                    LPWSTR buffer, DWORD size) const {
  // A size of 0 has to be refused here, before the first write and before size - 1 below, which
  // would wrap to a huge unsigned number.
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Terminated before the names are checked, so a refused call still leaves an empty string.
  buffer[0] = 0;
  if (!section || !key) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::optional<std::u16string> value = FindValue(section, key);
  const std::u16string text = value ? *value : DefaultWithoutTrailingBlanks(default_value);
  std::size_t count = text.size();
  DWORD error = value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  // "abcdefghij" with size 4 keeps 3 units. If the last kept unit is a high surrogate, its partner
  // is being cut off, so it goes too.
  if (count > size - 1) {
    count = size - 1;
    if (count > 0 && IsHighSurrogate(text[count - 1]))
      --count;
    // This replaces either earlier status, so a default that was cut also reports ERROR_MORE_DATA.
    error = ERROR_MORE_DATA;
  }
  text.copy(buffer, count);
  buffer[count] = 0;
  SetLastError(error);
  return static_cast<DWORD>(count);
}

UINT PrivateProfileFile::GetInt(LPCWSTR section, LPCWSTR key, int default_value) const {
  if (!section || !key) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(default_value);
  }
  const std::optional<std::u16string> value = FindValue(section, key);
  // An empty value counts as missing here, unlike in GetString; the check also makes reading the
  // first unit below valid.
  if (!value || value->empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<UINT>(default_value);
  }
  SetLastError(ERROR_SUCCESS);
  std::size_t i = 0;
  const bool negative = (*value)[0] == u'-';
  if (negative || (*value)[0] == u'+')
    ++i;
  // Unsigned arithmetic wraps instead of overflowing: "4294967297" gives 1, and "-3" gives 0 - 3 =
  // 4294967293. Without a leading digit the result is 0, not the default.
  UINT number = 0;
  for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i)
    number = number * 10u + static_cast<UINT>((*value)[i] - u'0');
  return negative ? 0u - number : number;
}

}  // namespace winstub
