/*
 * Keeps the window classes of this process in one list behind one lock, found by atom or by name
 * without regard to ASCII case. Registering copies a class in and hands out its atom; lookups copy
 * the entry out. A count of windows per class, adjusted by atom, decides whether a class may be
 * unregistered.
 */
#include "platform/winstub/window_class_table.h"

#include "platform/winstub/last_error.h"
#include "platform/winstub/object_name.h"
#include "platform/winstub/utf16.h"

namespace winstub {

WindowClassTable& WindowClassTable::Get() {
  static WindowClassTable* table = new WindowClassTable();  // lives as long as any window
  return *table;
}

// Null also counts as an atom, so Register rejects a null name here before it reads the first
// character.
bool WindowClassTable::IsAtom(LPCWSTR name_or_atom) {
  return reinterpret_cast<ULONG_PTR>(name_or_atom) < 0x10000;
}

std::vector<WindowClassTable::Entry>::iterator WindowClassTable::Lookup(LPCWSTR name_or_atom) {
  if (IsAtom(name_or_atom)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name_or_atom));
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->atom == atom)
        return it;
    }
    return entries_.end();
  }
  const std::string folded = FoldAsciiCase(Utf16ToUtf8(name_or_atom));
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (FoldAsciiCase(it->name_utf8) == folded)
      return it;
  }
  return entries_.end();
}

ATOM WindowClassTable::Register(const WNDCLASSEXW& window_class) {
  if (window_class.cbSize != sizeof(WNDCLASSEXW) || !window_class.lpfnWndProc ||
      IsAtom(window_class.lpszClassName) || window_class.lpszClassName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Held across lookup and insertion, so two threads cannot both register the same name.
  std::lock_guard<std::mutex> hold(lock_);
  if (Lookup(window_class.lpszClassName) != entries_.end()) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  Entry entry;
  // Atoms count up: 0xC000 for the first class, 0xC001 for the next.
  entry.atom = next_atom_++;
  entry.name = window_class.lpszClassName;
  entry.name_utf8 = Utf16ToUtf8(entry.name);
  entry.proc = window_class.lpfnWndProc;
  entry.instance = window_class.hInstance;
  entries_.push_back(entry);
  return entry.atom;
}

bool WindowClassTable::Unregister(LPCWSTR name_or_atom) {
  if (!name_or_atom) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  auto it = Lookup(name_or_atom);
  if (it == entries_.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  if (it->window_count > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return false;
  }
  entries_.erase(it);
  return true;
}

std::optional<WindowClassTable::Entry> WindowClassTable::Find(LPCWSTR name_or_atom) const {
  if (!name_or_atom)
    return std::nullopt;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = const_cast<WindowClassTable*>(this)->Lookup(name_or_atom);
  if (it == entries_.end())
    return std::nullopt;
  // A copy, since another thread may change the list once the lock is released.
  return *it;
}

// An unknown atom changes nothing.
void WindowClassTable::CountWindow(ATOM atom, int delta) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& entry : entries_) {
    if (entry.atom == atom)
      entry.window_count += delta;
  }
}

}  // namespace winstub
