// Writes the minidump of a crashed process. It runs in the dump writer, a copy of the crashed
// thread made for the purpose (see dump_process.h), and so may stop the crashed process's
// threads, read its memory and use fresh memory of its own, but no heap and no lock.
#ifndef PLATFORM_CRASH_MINIDUMP_WRITER_H_
#define PLATFORM_CRASH_MINIDUMP_WRITER_H_

#include "platform/crash/crash_context.h"
#include "platform/crash/system_description.h"

namespace crash {

// Writes the whole dump to `fd`: threads (registers and stacks), modules, stack memory, the
// exception, the system and the process's status and maps texts. False when any write
// failed.
bool WriteMinidump(int fd, const CrashContext& crash, const SystemDescription& system);

}  // namespace crash

#endif  // PLATFORM_CRASH_MINIDUMP_WRITER_H_
