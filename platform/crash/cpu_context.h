// Register sets of a thread in the minidump's AMD64 layout, from the two places a Linux
// process learns them: the context the kernel hands a signal handler (or getcontext fills),
// and what ptrace reads from a stopped thread.
#ifndef PLATFORM_CRASH_CPU_CONTEXT_H_
#define PLATFORM_CRASH_CPU_CONTEXT_H_

#include <sys/user.h>
#include <ucontext.h>

#include <cstdint>

#include "platform/crash/minidump_format.h"

namespace crash {

// A copy of a handler's context that outlives it: the context points at its floating-point
// state, which lives on the signal frame, so both are copied out.
struct SavedRegisters {
  gregset_t general = {};
  std::uint8_t floating_point[512] = {};  // FXSAVE layout
  bool has_floating_point = false;
  bool has_stack_segment = false;  // the kernel put ss in the top of the segment word
};

void SaveRegisters(const ucontext_t& context, SavedRegisters* saved);

void ContextFromSaved(const SavedRegisters& saved, minidump::ContextAmd64* context);
void ContextFromPtrace(const user_regs_struct& registers,
                       const user_fpregs_struct& floating_point,
                       minidump::ContextAmd64* context);

}  // namespace crash

#endif  // PLATFORM_CRASH_CPU_CONTEXT_H_
