// The name of a new dump: a random GUID in its usual text form
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case), drawn from the kernel's random source
// without allocation, so it can be made in the crashed context.
#ifndef PLATFORM_CRASH_DUMP_ID_H_
#define PLATFORM_CRASH_DUMP_ID_H_

#include <cstddef>

namespace crash {

inline constexpr std::size_t kDumpIdLength = 36;

// Writes the id and its NUL into `id`; false (and an empty text) when no random bytes came.
bool MakeDumpId(char (&id)[kDumpIdLength + 1]);

}  // namespace crash

#endif  // PLATFORM_CRASH_DUMP_ID_H_
