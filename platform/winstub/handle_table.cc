/*
 * Maps number values to shared kernel objects under one mutex. Find hands out its own reference,
 * so an object found before Close lives on until that reference goes.
 */
#include "platform/winstub/handle_table.h"

namespace winstub {

HandleTable& HandleTable::Get() {
  static HandleTable* table = new HandleTable();  // handles may be closed during exit
  return *table;
}

HANDLE HandleTable::Add(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> hold(lock_);
  const ULONG_PTR value = next_;
  next_ += 4;
  objects_[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
  return it == objects_.end() ? nullptr : it->second;
}

bool HandleTable::Close(HANDLE handle) {
  // Locals are destroyed in reverse order, so declaring this before the guard lets the object's
  // destructor run once the mutex is free.
  std::shared_ptr<KernelObject> closing;  // destroyed outside the lock
  std::lock_guard<std::mutex> hold(lock_);
  auto it = objects_.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == objects_.end())
    return false;
  closing = std::move(it->second);
  objects_.erase(it);
  return true;
}

}  // namespace winstub
