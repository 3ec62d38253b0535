/*
 * Carries the registry calls over to hives kept by RegistryStore. Each call on an open key looks
 * its handle up in RegistryKeyTable, which gives the root name, the path and, where it matters,
 * the access asked for; a callback passed to Read or Modify then works on the hive. Handles hold a
 * path and not a pointer, so the key is searched for again on each use and may have been deleted
 * meanwhile. Modify callbacks report through `changed` whether they altered anything. Errors are
 * returned, not put in the last error.
 */
#include "platform/winstub/registry_api.h"

#include <cstring>

#include "platform/winstub/registry_key_table.h"
#include "platform/winstub/registry_store.h"
#include "platform/winstub/utf16.h"
#include "platform/winstub/win_errors.h"

using winstub::RegistryHive;
using winstub::RegistryKeyTable;
using winstub::RegistryStore;

namespace {

// Appends the parts of sub_key to base. A null sub_key, or one that splits into no parts, gives
// base itself; the delete calls rely on this by comparing path lengths.
RegistryHive::Path Join(const RegistryHive::Path& base, LPCWSTR sub_key) {
  RegistryHive::Path path = base;
  if (sub_key) {
    for (auto& part : RegistryHive::SplitPath(winstub::Utf16ToUtf8(sub_key)))
      path.push_back(part);
  }
  return path;
}

// Setting, querying and deleting must all build the map key here, or a value stored under one
// spelling would not be found under another. A null name means the same as an empty one, the key's
// default value.
std::string ValueKey(LPCWSTR value_name) {
  return RegistryHive::Fold(value_name ? winstub::Utf16ToUtf8(value_name) : std::string());
}

}  // namespace

LONG RegCreateKeyExW(HKEY key,
                     LPCWSTR sub_key,
                     DWORD /*reserved*/,
                     LPWSTR /*key_class*/,
                     DWORD /*options*/,
                     REGSAM desired,
                     LPSECURITY_ATTRIBUTES /*attributes*/,
                     PHKEY result,
                     LPDWORD disposition) {
  if (!result)
    return ERROR_INVALID_PARAMETER;
  const auto base = RegistryKeyTable::Get().Find(key);
  if (!base)
    return ERROR_INVALID_HANDLE;
  const RegistryHive::Path path = Join(base->path, sub_key);
  bool created = false;
  const LONG rc = RegistryStore::Modify(base->root_name, [&](RegistryHive& hive, bool* changed) {
    // Checks the key behind the handle, not the full path, so a handle to a deleted key cannot be
    // used to create keys below it.
    if (!hive.Find(base->path))
      return static_cast<LONG>(ERROR_KEY_DELETED);
    // `created` stays false when the key was already there; the hive then counts as unchanged and
    // the disposition becomes REG_OPENED_EXISTING_KEY.
    hive.Create(path, &created);
    *changed = created;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
  // A handle is added only after success, so on failure the caller's result is left as it was.
  if (rc != ERROR_SUCCESS)
    return rc;
  *result = RegistryKeyTable::Get().Add({base->root_name, path, desired});
  if (disposition)
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD /*options*/, REGSAM desired, PHKEY result) {
  if (!result)
    return ERROR_INVALID_PARAMETER;
  const auto base = RegistryKeyTable::Get().Find(key);
  if (!base)
    return ERROR_INVALID_HANDLE;
  const RegistryHive::Path path = Join(base->path, sub_key);
  const LONG rc = RegistryStore::Read(base->root_name, [&](RegistryHive& hive) {
    // Only the full path is looked up, so a deleted base key also answers ERROR_FILE_NOT_FOUND
    // here, not ERROR_KEY_DELETED as in RegCreateKeyExW.
    return static_cast<LONG>(hive.Find(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  });
  if (rc != ERROR_SUCCESS)
    return rc;
  *result = RegistryKeyTable::Get().Add({base->root_name, path, desired});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Closing touches the handle table alone; the key in the hive stays.
  return RegistryKeyTable::Get().Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExW(HKEY key,
                    LPCWSTR value_name,
                    DWORD /*reserved*/,
                    DWORD type,
                    const BYTE* data,
                    DWORD data_size) {
  const auto open = RegistryKeyTable::Get().Find(key);
  if (!open)
    return ERROR_INVALID_HANDLE;
  if ((open->access & KEY_SET_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  // Null data is fine with a size of 0 and stores an empty value of the given type.
  if (data_size > 0 && !data)
    return ERROR_INVALID_PARAMETER;
  return RegistryStore::Modify(open->root_name, [&](RegistryHive& hive, bool* changed) {
    RegistryHive::Key* target = hive.Find(open->path);
    if (!target)
      return static_cast<LONG>(ERROR_KEY_DELETED);
    RegistryHive::Value value;
    // The name is kept as the caller wrote it, while the map key is folded. Setting the same name
    // in another case therefore replaces the value together with its stored spelling.
    value.name = value_name ? winstub::Utf16ToUtf8(value_name) : std::string();
    value.type = type;
    if (data_size > 0)
      value.data.assign(data, data + data_size);
    target->values[ValueKey(value_name)] = std::move(value);
    *changed = true;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

// Serves three uses: with data it copies the value, with only data_size it tells the size needed,
// and with neither it tests whether the value exists.
LONG RegQueryValueExW(HKEY key,
                      LPCWSTR value_name,
                      LPDWORD /*reserved*/,
                      LPDWORD type,
                      LPBYTE data,
                      LPDWORD data_size) {
  const auto open = RegistryKeyTable::Get().Find(key);
  if (!open)
    return ERROR_INVALID_HANDLE;
  if ((open->access & KEY_QUERY_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  // Without a size there is no telling how much room the buffer has.
  if (data && !data_size)
    return ERROR_INVALID_PARAMETER;
  return RegistryStore::Read(open->root_name, [&](RegistryHive& hive) {
    RegistryHive::Key* target = hive.Find(open->path);
    if (!target)
      return static_cast<LONG>(ERROR_KEY_DELETED);
    auto it = target->values.find(ValueKey(value_name));
    if (it == target->values.end())
      return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    const RegistryHive::Value& value = it->second;
    // Written before the size is checked, so the caller learns the type even when the answer is
    // ERROR_MORE_DATA.
    if (type)
      *type = value.type;
    const auto size = static_cast<DWORD>(value.data.size());
    if (!data) {
      if (data_size)
        *data_size = size;
      return static_cast<LONG>(ERROR_SUCCESS);
    }
    // Nothing is copied in part: for a value of 10 bytes and a buffer of 4, data stays untouched
    // and *data_size becomes 10, ready for a second try.
    if (*data_size < size) {
      *data_size = size;
      return static_cast<LONG>(ERROR_MORE_DATA);
    }
    // An empty value may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (size > 0)
      std::memcpy(data, value.data.data(), size);
    *data_size = size;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR value_name) {
  const auto open = RegistryKeyTable::Get().Find(key);
  if (!open)
    return ERROR_INVALID_HANDLE;
  if ((open->access & KEY_SET_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  // erase gives the number of values removed, 0 or 1. A missing value thus leaves the hive
  // unchanged and answers ERROR_FILE_NOT_FOUND.
  return RegistryStore::Modify(open->root_name, [&](RegistryHive& hive, bool* changed) {
    RegistryHive::Key* target = hive.Find(open->path);
    if (!target)
      return static_cast<LONG>(ERROR_KEY_DELETED);
    *changed = target->values.erase(ValueKey(value_name)) > 0;
    return static_cast<LONG>(*changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
  const auto open = RegistryKeyTable::Get().Find(key);
  if (!open)
    return ERROR_INVALID_HANDLE;
  const RegistryHive::Path path = Join(open->path, sub_key);
  // Join only appends, so equal lengths mean that sub_key named nothing and the path is the open
  // key itself, which this call does not delete.
  if (path.size() == open->path.size())
    return ERROR_INVALID_PARAMETER;
  return RegistryStore::Modify(open->root_name, [&](RegistryHive& hive, bool* changed) {
    RegistryHive::Key* target = hive.Find(path);
    if (!target)
      return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // A key with subkeys is refused, and its values do not matter; RegDeleteTreeW is the call that
    // accepts subkeys.
    if (!target->subkeys.empty())
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    *changed = hive.Remove(path);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR sub_key) {
  const auto open = RegistryKeyTable::Get().Find(key);
  if (!open)
    return ERROR_INVALID_HANDLE;
  const RegistryHive::Path path = Join(open->path, sub_key);
  return RegistryStore::Modify(open->root_name, [&](RegistryHive& hive, bool* changed) {
    RegistryHive::Key* target = hive.Find(path);
    if (!target)
      return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // Without a sub_key the open key is emptied but stays in the hive, so its handle can still be
    // used. With one, the named key itself is removed.
    if (path.size() == open->path.size()) {
      target->subkeys.clear();
      target->values.clear();
      *changed = true;
    } else {
      *changed = hive.Remove(path);
    }
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}
