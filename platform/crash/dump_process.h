// Runs the dump writer: a copy of the crashed thread as a process of its own, since only
// another process may stop the crashed one's threads with ptrace and read their registers.
// The crashed thread waits for it, bounded in time, and learns whether the dump was written.
#ifndef PLATFORM_CRASH_DUMP_PROCESS_H_
#define PLATFORM_CRASH_DUMP_PROCESS_H_

#include "platform/crash/crash_context.h"
#include "platform/crash/system_description.h"

namespace crash {

// How long the crashed thread waits for the writer before it ends it.
inline constexpr int kDumpWriterTimeoutMs = 20000;

// Writes the dump of `crash` to the new file `path` (never an existing one) and answers
// whether it was written whole; a file left half-written is removed. Safe in a signal
// handler: system calls only.
bool WriteDumpInChildProcess(const CrashContext& crash, const SystemDescription& system,
                             const char* path);

}  // namespace crash

#endif  // PLATFORM_CRASH_DUMP_PROCESS_H_
