// What the handler knows about one fault when it asks for a dump: whose, which signal, and
// the registers of the thread that took it. Filled in the crashed context and read by the
// dump writer, which runs as a copy of that thread.
#ifndef PLATFORM_CRASH_CRASH_CONTEXT_H_
#define PLATFORM_CRASH_CRASH_CONTEXT_H_

#include <sys/types.h>

#include <cstdint>

#include "platform/crash/cpu_context.h"

namespace crash {

struct CrashContext {
  pid_t pid = 0;
  pid_t tid = 0;  // the thread that faulted or asked for the dump
  // A dump asked for by the program: no signal, the exception code says so.
  bool requested = false;
  int signal_number = 0;
  int signal_code = 0;  // si_code
  std::uint64_t fault_address = 0;
  SavedRegisters registers;
  std::uint64_t thread_pointer = 0;
  // When the fault came (or the dump was asked for): seconds since 1970, as the dump's
  // header keeps them.
  std::uint32_t time = 0;
};

}  // namespace crash

#endif  // PLATFORM_CRASH_CRASH_CONTEXT_H_
