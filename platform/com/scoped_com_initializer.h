// Enters a COM apartment on the current thread for the object's lifetime: single-threaded
// unless asked otherwise. It leaves the apartment only when the entry succeeded, S_FALSE
// (already initialised here) included, so every successful entry is paired.
#ifndef PLATFORM_COM_SCOPED_COM_INITIALIZER_H_
#define PLATFORM_COM_SCOPED_COM_INITIALIZER_H_

#include "platform/com/hresult.h"

namespace com {

class ScopedCOMInitializer {
 public:
  enum SelectMTA { kMTA };

  ScopedCOMInitializer();
  explicit ScopedCOMInitializer(SelectMTA);
  ~ScopedCOMInitializer();
  ScopedCOMInitializer(const ScopedCOMInitializer&) = delete;
  ScopedCOMInitializer& operator=(const ScopedCOMInitializer&) = delete;

  bool succeeded() const { return SUCCEEDED(hr_); }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace com

#endif  // PLATFORM_COM_SCOPED_COM_INITIALIZER_H_
