// What the dump says about the machine: processor, processor count and kernel version, read
// once when the handler is installed (cpuid, uname and sysconf are not for the crashed
// context), kept for every later dump.
#ifndef PLATFORM_CRASH_SYSTEM_DESCRIPTION_H_
#define PLATFORM_CRASH_SYSTEM_DESCRIPTION_H_

#include "platform/crash/minidump_format.h"

namespace crash {

struct SystemDescription {
  // Everything but the RVA of the version text, which the writer places.
  minidump::SystemInfo info = {};
  // "Linux <release> <version> <machine>", ASCII, NUL-terminated.
  char version_text[400] = {};
};

void DescribeSystem(SystemDescription* description);

}  // namespace crash

#endif  // PLATFORM_CRASH_SYSTEM_DESCRIPTION_H_
