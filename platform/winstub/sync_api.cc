#include "platform/winstub/sync_api.h"

#include "platform/winstub/handle_table.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/named_mutex.h"
#include "platform/winstub/utf16.h"

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL initial_owner, LPCWSTR name) {
  bool existed = false;
  auto mutex =
      winstub::NamedMutex::Open(name ? winstub::Utf16ToUtf8(name) : std::string(), &existed);
  if (!mutex)
    return nullptr;
  // As on Windows, an existing mutex is not taken even when initial ownership is asked for.
  if (initial_owner && !existed)
    mutex->Wait(INFINITE);
  HANDLE handle = winstub::HandleTable::Get().Add(mutex);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex =
      std::dynamic_pointer_cast<winstub::NamedMutex>(winstub::HandleTable::Get().Find(handle));
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return mutex->Release() ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  auto object = winstub::HandleTable::Get().Find(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(timeout_ms);
}

BOOL CloseHandle(HANDLE handle) {
  if (!winstub::HandleTable::Get().Close(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
