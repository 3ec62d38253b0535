#ifndef PLATFORM_WINSTUB_WINDOW_CLASS_TABLE_H_
#define PLATFORM_WINSTUB_WINDOW_CLASS_TABLE_H_

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/winstub/window_api.h"

namespace winstub {

// The window classes registered in this process. Classes are per process (as on Windows); only
// windows are seen by other processes.
class WindowClassTable {
 public:
  struct Entry {
    ATOM atom = 0;
    std::u16string name;
    std::string name_utf8;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    int window_count = 0;
  };

  static WindowClassTable& Get();

  // Sets the last error and returns 0 when the class exists or the record is unusable.
  ATOM Register(const WNDCLASSEXW& window_class);
  // Fails while windows of the class exist.
  bool Unregister(LPCWSTR name_or_atom);
  // `name_or_atom` is a class name or MAKEINTATOM of a registered atom.
  std::optional<Entry> Find(LPCWSTR name_or_atom) const;
  void CountWindow(ATOM atom, int delta);

  static bool IsAtom(LPCWSTR name_or_atom);

 private:
  WindowClassTable() = default;
  std::vector<Entry>::iterator Lookup(LPCWSTR name_or_atom);  // requires lock_

  mutable std::mutex lock_;
  std::vector<Entry> entries_;  // guarded by lock_
  ATOM next_atom_ = 0xC000;     // guarded by lock_
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WINDOW_CLASS_TABLE_H_
