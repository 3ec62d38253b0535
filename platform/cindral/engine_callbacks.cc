#include "platform/cindral/engine_callbacks.h"

#include <type_traits>

namespace cindral {

EngineCallbacks& EngineCallbacks::Get() {
  // Nothing to destroy, so threads still calling at exit are safe; and unlike a heap object it
  // goes with the library when a host unloads it.
  static_assert(std::is_trivially_destructible_v<EngineCallbacks>);
  static EngineCallbacks callbacks;
  return callbacks;
}

void EngineCallbacks::Notify(void* user, int type, int a, int b) const {
  const NotifyCallback callback = notify.load();
  if (callback != nullptr)
    callback(user, type, a, b);
}

void EngineLog(int level, const char* source_path, int line, const char* format, ...) {
  const LogCallback callback = EngineCallbacks::Get().log.load();
  if (callback == nullptr)
    return;
  va_list args;
  va_start(args, format);
  callback(level, source_path, line, format, args);
  va_end(args);
}

}  // namespace cindral
