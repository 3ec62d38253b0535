/*
 * Implements the module calls on top of dlopen, dlsym and dlclose, with the dlopen handle itself
 * serving as the HMODULE. LoadLibraryExW turns the name into an absolute path through ModulePath,
 * which reads the process-wide folder that SetDllDirectoryW stores. Failures are reported through
 * SetLastError.
 */
#include "platform/winstub/module_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/winstub/last_error.h"
#include "platform/winstub/utf16.h"

namespace {

std::mutex& DllDirectoryLock() {
  // Never destroyed, so module calls made during process exit still find a live mutex; the folder
  // string is kept the same way.
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

std::string& DllDirectory() {  // guarded by DllDirectoryLock()
  static std::string* const folder = new std::string;
  return *folder;
}

// The absolute path a module name stands for; empty when it stands for none.
std::string ModulePath(const std::string& name) {
  // With the folder "/opt", "b.so" gives "/opt/b.so" and "/x/b.so" stays as it is, while
  // "sub/b.so" gives an empty path.
  if (name.empty()) return std::string();
  if (name[0] == '/') return name;
  if (name.find('/') != std::string::npos) return std::string();
  std::lock_guard<std::mutex> hold(DllDirectoryLock());
  if (DllDirectory().empty()) return std::string();
  return DllDirectory() + "/" + name;
}

}  // namespace

BOOL SetDllDirectoryW(LPCWSTR path_name) {
  const std::string folder = path_name ? winstub::Utf16ToUtf8(path_name) : std::string();
  // A refused folder leaves the one set earlier in place.
  if (!folder.empty() && folder[0] != '/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(DllDirectoryLock());
  DllDirectory() = folder;
  return TRUE;
}

HMODULE LoadLibraryExW(LPCWSTR file, HANDLE reserved, DWORD /*flags*/) {
  if (!file || reserved) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string path = ModulePath(winstub::Utf16ToUtf8(file));
  // Checking existence first is what tells a missing file from one that dlopen rejects.
  if (path.empty() || ::access(path.c_str(), F_OK) != 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return static_cast<HMODULE>(module);
}

FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
  if (!module || !proc_name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* symbol = ::dlsym(module, proc_name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || ::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
