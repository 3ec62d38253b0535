// The classes that CoCreateInstance can make, registered at run time by the layers that
// implement them (the DirectShow and Core Audio layers register theirs when they are set up).
// Tests may remove a class or make its creation fail with a chosen code.
#ifndef PLATFORM_COM_CLASS_REGISTRY_H_
#define PLATFORM_COM_CLASS_REGISTRY_H_

#include <map>
#include <mutex>

#include "platform/com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Makes a new object of the class and answers the interface `iid` of it, referenced for the
// caller; on failure `*object` is null.
using ClassFactoryFunction = HRESULT (*)(REFIID iid, void** object);

// Every class lives in this process: a context without an in-process server gets
// REGDB_E_CLASSNOTREG, as a class without such a server does on the system. Without an
// apartment on the calling thread: CO_E_NOTINITIALIZED.
HRESULT CoCreateInstance(REFCLSID clsid,
                         IUnknown* outer,
                         DWORD class_context,
                         REFIID iid,
                         LPVOID* object);

namespace com {

class ClassRegistry {
 public:
  static ClassRegistry& Get();

  // Registering a class again replaces its factory.
  void Register(REFCLSID clsid, ClassFactoryFunction factory);
  void Unregister(REFCLSID clsid);
  bool IsRegistered(REFCLSID clsid) const;

  // Creation of the class answers `result` (a failure code) until ClearFailure.
  void InjectFailure(REFCLSID clsid, HRESULT result);
  void ClearFailure(REFCLSID clsid);

  HRESULT Create(REFCLSID clsid, REFIID iid, void** object) const;

 private:
  struct Less {
    bool operator()(const GUID& a, const GUID& b) const;
  };
  struct Entry {
    ClassFactoryFunction factory = nullptr;
    HRESULT injected_failure = S_OK;
  };

  ClassRegistry() = default;

  mutable std::mutex lock_;
  std::map<GUID, Entry, Less> classes_;  // guarded by lock_
};

}  // namespace com

#endif  // PLATFORM_COM_CLASS_REGISTRY_H_
