/*
 * Adds one source and target pair to the list of file operations that the registry keeps as a
 * multi-string. The whole value is read, split into strings, extended and written back, so the
 * pairs already there keep their order.
 */
#include "platform/winstub/pending_file_renames.h"

#include <cstring>

#include "platform/winstub/registry_api.h"
#include "platform/winstub/win_errors.h"

namespace winstub {

namespace {

constexpr char16_t kObjectPrefix[] = u"\\??\\";

// A missing value, a value of another type and a failed read all give no bytes, which the caller
// takes as an empty list.
std::vector<BYTE> ReadValue(HKEY key) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key, kPendingFileRenameValue, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return {};
  std::vector<BYTE> data(size);
  if (RegQueryValueExW(key, kPendingFileRenameValue, nullptr, &type, data.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  // The second query reports the size it filled in, so anything beyond that is cut off.
  data.resize(size);
  return data;
}

}  // namespace

std::vector<std::u16string> SplitMultiString(const std::vector<BYTE>& data) {
  // The division drops an odd last byte: 7 bytes give 3 characters.
  std::u16string text(data.size() / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(char16_t));
  std::vector<std::u16string> strings;
  std::u16string::size_type start = 0;
  // For the characters a 0 0 b 0 c 0 0 the result is "a", "", "b", "c". At the second zero one
  // string is held, so the empty one is a target and stays; at the last zero four are held, so the
  // list ends.
  while (start < text.size()) {
    std::u16string::size_type end = text.find(u'\0', start);
    if (end == std::u16string::npos) end = text.size();
    // An empty string ends the list, except as the target of a deletion: a pair's target is
    // read whatever it is.
    if (end == start && strings.size() % 2 == 0) break;
    strings.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return strings;
}

LONG AppendPendingFileRename(const std::u16string& source, const std::u16string& target,
                             bool replace_existing) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key,
                                nullptr);
  if (result != ERROR_SUCCESS) return result;
  std::vector<std::u16string> strings = SplitMultiString(ReadValue(key));
  if (strings.size() % 2 != 0) strings.emplace_back();  // a broken list keeps its pairs
  strings.push_back(kObjectPrefix + source);
  strings.push_back(target.empty() ? std::u16string()
                                   : (replace_existing ? u"!" : u"") + (kObjectPrefix + target));
  std::u16string joined;
  for (const std::u16string& text : strings) {
    joined += text;
    joined.push_back(u'\0');
  }
  // Each string already brought its own zero, and this one ends the list. After a deletion the
  // value therefore ends in three zeros: the source's, the empty target's and this one.
  joined.push_back(u'\0');
  result = RegSetValueExW(key, kPendingFileRenameValue, 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(joined.data()),
                          static_cast<DWORD>(joined.size() * sizeof(char16_t)));
  RegCloseKey(key);
  return result;
}

}  // namespace winstub
