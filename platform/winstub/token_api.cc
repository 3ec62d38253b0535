/*
 * Process tokens and privileges, reduced to what a caller needs to go through the usual open, look
 * up and adjust sequence. Opening puts an empty token object in the handle table, and adjusting
 * only checks that the handle leads to such an object. No privilege is changed.
 */
#include "platform/winstub/token_api.h"

#include <string_view>

#include "platform/winstub/handle_table.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/process_api.h"
#include "platform/winstub/sync_api.h"

namespace {

// Carries no state; its type is what tells a token from other kernel objects.
class TokenObject : public winstub::KernelObject {
 public:
  DWORD Wait(DWORD /*timeout_ms*/) override {
    SetLastError(ERROR_INVALID_HANDLE);  // tokens cannot be waited for
    return WAIT_FAILED;
  }
};

struct KnownPrivilege {
  std::u16string_view name;
  DWORD luid;
};

constexpr KnownPrivilege kPrivileges[] = {
    {u"SeIncreaseBasePriorityPrivilege", 14},
    {u"SeShutdownPrivilege", 19},
    {u"SeDebugPrivilege", 20},
};

}  // namespace

BOOL OpenProcessToken(HANDLE process, DWORD /*desired_access*/, PHANDLE token) {
  if (!token || process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = winstub::HandleTable::Get().Add(std::make_shared<TokenObject>());
  return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR /*system_name*/, LPCWSTR name, PLUID luid) {
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const auto& privilege : kPrivileges) {
    // Compares the whole text, case included, so "sedebugprivilege" is not found.
    if (privilege.name == name) {
      luid->LowPart = privilege.luid;
      luid->HighPart = 0;
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token,
                           BOOL /*disable_all*/,
                           PTOKEN_PRIVILEGES /*new_state*/,
                           DWORD /*buffer_length*/,
                           PTOKEN_PRIVILEGES /*previous_state*/,
                           PDWORD return_length) {
  // The cast gives null for another kind of object as well as for an empty lookup result.
  if (!std::dynamic_pointer_cast<TokenObject>(winstub::HandleTable::Get().Find(token))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (return_length)
    *return_length = 0;
  // Cleared even on success, because Windows callers read the last error after TRUE to learn
  // whether every privilege was assigned.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
