// The files the register mode's steps scheduled for deletion at the next restart, as the
// system's session manager keeps them in the registry, for the tests.
#ifndef SERVICE_CONTENT_REGISTER_PENDING_DELETIONS_FOR_TESTING_H_
#define SERVICE_CONTENT_REGISTER_PENDING_DELETIONS_FOR_TESTING_H_

#include <string>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "platform/winstub/pending_file_renames.h"
#include "platform/winstub/win32.h"

namespace content {

inline std::vector<std::string> PendingDeletions() {
  HKEY key = nullptr;
  std::vector<std::string> deletions;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, winstub::kSessionManagerKey, 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return deletions;
  DWORD type = 0;
  DWORD size = 0;
  RegQueryValueExW(key, winstub::kPendingFileRenameValue, nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size);
  RegQueryValueExW(key, winstub::kPendingFileRenameValue, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  const auto strings = winstub::SplitMultiString(data);
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    EXPECT_TRUE(strings[i + 1].empty()) << "a deletion has no target";
    deletions.push_back(base::UTF16ToUTF8(strings[i].substr(4)));  // after "\??\"
  }
  return deletions;
}

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_PENDING_DELETIONS_FOR_TESTING_H_
