#ifndef PLATFORM_WINSTUB_PENDING_FILE_RENAMES_H_
#define PLATFORM_WINSTUB_PENDING_FILE_RENAMES_H_

#include <string>
#include <vector>

#include "platform/winstub/win_types.h"

namespace winstub {

// The key and value that hold file operations left for the next restart.
inline constexpr char16_t kSessionManagerKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char16_t kPendingFileRenameValue[] = u"PendingFileRenameOperations";

// Appends one operation: `target` empty deletes `source`. Answers the registry's error code.
LONG AppendPendingFileRename(const std::u16string& source, const std::u16string& target,
                             bool replace_existing);

// The strings of a REG_MULTI_SZ value's bytes, without the empty one that ends the list; a
// list that is not ended is read to its last whole character.
std::vector<std::u16string> SplitMultiString(const std::vector<BYTE>& data);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_PENDING_FILE_RENAMES_H_
