#include "platform/winstub/profile_api.h"

#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "platform/winstub/ini_reader.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/utf16.h"

namespace {

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

// The value of the key, or nothing when the file cannot be read or has no such key.
std::optional<std::u16string> ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR file_name) {
  std::string contents;
  if (!file_name ||
      !base::ReadFileToString(base::FilePath(winstub::Utf16ToUtf8(file_name)), &contents)) {
    return std::nullopt;
  }
  const auto value = winstub::IniReader::FindValue(contents, winstub::Utf16ToUtf8(section),
                                                   winstub::Utf16ToUtf8(key));
  if (!value)
    return std::nullopt;
  return winstub::Utf8ToUtf16(*value);
}

std::u16string DefaultWithoutTrailingBlanks(LPCWSTR default_value) {
  std::u16string text = default_value ? std::u16string(default_value) : std::u16string();
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
    text.pop_back();
  return text;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section,
                               LPCWSTR key,
                               LPCWSTR default_value,
                               LPWSTR buffer,
                               DWORD size,
                               LPCWSTR file_name) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = 0;
  if (!section || !key) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::optional<std::u16string> value = ReadValue(section, key, file_name);
  const std::u16string text = value ? *value : DefaultWithoutTrailingBlanks(default_value);
  std::size_t count = text.size();
  DWORD error = value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  if (count > size - 1) {
    count = size - 1;
    if (count > 0 && IsHighSurrogate(text[count - 1]))
      --count;
    error = ERROR_MORE_DATA;
  }
  text.copy(buffer, count);
  buffer[count] = 0;
  SetLastError(error);
  return static_cast<DWORD>(count);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int default_value, LPCWSTR file_name) {
  if (!section || !key) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(default_value);
  }
  const std::optional<std::u16string> value = ReadValue(section, key, file_name);
  if (!value || value->empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<UINT>(default_value);
  }
  SetLastError(ERROR_SUCCESS);
  std::size_t i = 0;
  const bool negative = (*value)[0] == u'-';
  if (negative || (*value)[0] == u'+')
    ++i;
  UINT number = 0;
  for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i)
    number = number * 10u + static_cast<UINT>((*value)[i] - u'0');
  return negative ? 0u - number : number;
}
