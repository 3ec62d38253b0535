/*
 * Opens, ends and identifies processes through Windows-style calls on top of Linux pids and
 * pidfds. OpenProcess wraps a pidfd and the requested access in a ProcessObject and puts it in the
 * handle table; TerminateProcess finds it there and leaves the access check to the object.
 */
#include "platform/winstub/process_api.h"

#include <sys/stat.h>
#include <unistd.h>
#include "platform/winstub/pidfd.h"

#include <string>

#include "platform/winstub/handle_table.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/process_object.h"

HANDLE OpenProcess(DWORD desired_access, BOOL /*inherit_handle*/, DWORD process_id) {
  // Ids above 0x7FFFFFFF would not fit a positive pid_t.
  if (process_id == 0 || process_id > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto pid = static_cast<pid_t>(process_id);
  winstub::ScopedFd pidfd(winstub::OpenPidfd(pid));
  if (!pidfd.is_valid()) {
    SetLastError(ERROR_INVALID_PARAMETER);  // no such process
    return nullptr;
  }
  // Asked after the pidfd is held, so the answer is about the process the handle names.
  struct stat st;
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The owner of the /proc entry is compared with the effective uid without an exception for root,
  // so root cannot open other users' processes either.
  if (st.st_uid != ::geteuid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return winstub::HandleTable::Get().Add(
      std::make_shared<winstub::ProcessObject>(std::move(pidfd), pid, desired_access));
}

BOOL TerminateProcess(HANDLE process, UINT /*exit_code*/) {
  // The cast gives null both for an unknown handle and for an object that is not a process.
  auto object =
      std::dynamic_pointer_cast<winstub::ProcessObject>(winstub::HandleTable::Get().Find(process));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Terminate() ? TRUE : FALSE;
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(::getpid());
}

DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(::gettid());
}

HANDLE GetCurrentProcess() {
  return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

BOOL IsWow64Process(HANDLE process, BOOL* wow64_process) {
  if (!process || !wow64_process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64_process = FALSE;
  return TRUE;
}
