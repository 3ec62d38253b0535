/*
 * Maps handle numbers to a root, a path and access rights, under one lock that lets threads share
 * the table.
 */
#include "platform/winstub/registry_key_table.h"

#include "platform/winstub/registry_api.h"

namespace winstub {

// Never destroyed, so handles still resolve while static objects are torn down at exit.
RegistryKeyTable& RegistryKeyTable::Get() {
  static RegistryKeyTable* table = new RegistryKeyTable();
  return *table;
}

HKEY RegistryKeyTable::Add(OpenKey key) {
  std::lock_guard<std::mutex> hold(lock_);
  const ULONG_PTR value = next_;
  // Numbers are not handed out again after Close, and multiples of 4 cannot equal either
  // predefined root.
  next_ += 4;
  keys_[value] = std::move(key);
  return reinterpret_cast<HKEY>(value);
}

// Returns a copy, which stays valid if another thread closes the handle.
std::optional<RegistryKeyTable::OpenKey> RegistryKeyTable::Find(HKEY key) const {
  if (key == HKEY_CURRENT_USER)
    return OpenKey{"HKEY_CURRENT_USER", {}, KEY_ALL_ACCESS};
  if (key == HKEY_LOCAL_MACHINE)
    return OpenKey{"HKEY_LOCAL_MACHINE", {}, KEY_ALL_ACCESS};
  std::lock_guard<std::mutex> hold(lock_);
  auto it = keys_.find(reinterpret_cast<ULONG_PTR>(key));
  if (it == keys_.end())
    return std::nullopt;
  return it->second;
}

bool RegistryKeyTable::Close(HKEY key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE)
    return true;
  std::lock_guard<std::mutex> hold(lock_);
  return keys_.erase(reinterpret_cast<ULONG_PTR>(key)) > 0;
}

}  // namespace winstub
