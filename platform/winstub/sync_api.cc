/*
 * Implements Windows-style mutex, event and wait calls on shared objects kept in a handle table.
 * The create functions add an object and hand out its handle; the other calls look that handle up
 * again, and a failed lookup ends in ERROR_INVALID_HANDLE. Mutex and event calls also check the
 * object's type, whereas WaitForSingleObject takes either kind.
 */
#include "platform/winstub/sync_api.h"

#include <vector>

#include "platform/winstub/event_object.h"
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
  // Set last, so nothing done while opening, waiting or adding can overwrite it: callers read it
  // right after this call to learn whether the mutex was already open.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  // The cast also gives null for an event handle, which then fails just like an unknown one.
  auto mutex =
      std::dynamic_pointer_cast<winstub::NamedMutex>(winstub::HandleTable::Get().Find(handle));
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return mutex->Release() ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  // Holding the shared pointer keeps the object alive if another thread closes the handle during
  // the wait.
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

namespace {

std::shared_ptr<winstub::EventObject> FindEvent(HANDLE handle) {
  return std::dynamic_pointer_cast<winstub::EventObject>(winstub::HandleTable::Get().Find(handle));
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES /*attributes*/,
                    BOOL manual_reset,
                    BOOL initial_state,
                    LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return winstub::HandleTable::Get().Add(
      std::make_shared<winstub::EventObject>(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  const auto event = FindEvent(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  const auto event = FindEvent(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Reset();
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms) {
  // Checked before the loop reads the array: a count of 64 passes, 65 fails.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The shared pointers keep every event alive while the wait runs, even when another thread
  // closes a handle meanwhile.
  std::vector<std::shared_ptr<winstub::EventObject>> held;
  std::vector<winstub::EventObject*> events;
  for (DWORD i = 0; i < count; ++i) {
    // One bad handle, a mutex included, fails the call before any waiting starts. Events keep the
    // array's order, so an index in the result fits the caller's handles.
    held.push_back(FindEvent(handles[i]));
    if (!held.back()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    events.push_back(held.back().get());
  }
  return winstub::EventObject::WaitForEvents(events, wait_all != FALSE, timeout_ms);
}
