// Marks the engine library's public interface. The library is built with hidden visibility,
// so only declarations carrying this macro are visible to the host program.
#ifndef ENGINE_OSTREL_EXPORT_H_
#define ENGINE_OSTREL_EXPORT_H_

#define OSTREL_EXPORT __attribute__((visibility("default")))

#endif  // ENGINE_OSTREL_EXPORT_H_
