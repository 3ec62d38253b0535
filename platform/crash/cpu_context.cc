/*
 * Turns Linux register sets into the minidump's AMD64 context. A signal context takes two steps:
 * SaveRegisters copies it while the signal frame still exists, and ContextFromSaved later
 * translates the copy. Registers read by ptrace are translated directly by ContextFromPtrace. Both
 * translations zero the context first and share one routine for the floating-point state.
 */
#include "platform/crash/cpu_context.h"

#include <cstring>

namespace crash {
namespace {

// The floating-point state is copied as raw bytes between these types, so a difference in size
// would read or write past an end.
static_assert(sizeof(user_fpregs_struct) == sizeof(minidump::XmmSaveArea32));
static_assert(sizeof(SavedRegisters::floating_point) == sizeof(minidump::XmmSaveArea32));

void SetFloatingPoint(const void* fxsave, minidump::ContextAmd64* context) {
  std::memcpy(&context->flt_save, fxsave, sizeof(context->flt_save));
  // The context holds MXCSR twice, inside the save area and as a field of its own; both must
  // agree.
  context->mx_csr = context->flt_save.mx_csr;
}

}  // namespace

void SaveRegisters(const ucontext_t& context, SavedRegisters* saved) {
  std::memcpy(saved->general, context.uc_mcontext.gregs, sizeof(saved->general));
  // The kernel's pointer may be null. The flag records that, so zeros in the buffer are not later
  // taken for real register values.
  saved->has_floating_point = context.uc_mcontext.fpregs != nullptr;
  if (saved->has_floating_point)
    std::memcpy(saved->floating_point, context.uc_mcontext.fpregs, sizeof(saved->floating_point));
  saved->has_stack_segment = (context.uc_flags & 0x2 /* UC_SIGCONTEXT_SS */) != 0;
}

void ContextFromSaved(const SavedRegisters& saved, minidump::ContextAmd64* context) {
  // Registers the signal context does not carry, such as ds and es, stay zero.
  std::memset(context, 0, sizeof(*context));
  const auto reg = [&saved](int index) {
    // The saved registers are signed; the cast keeps their 64 bits unchanged.
    return static_cast<std::uint64_t>(saved.general[index]);
  };
  context->context_flags = minidump::kContextControl | minidump::kContextInteger |
                           minidump::kContextSegments;
  context->rax = reg(REG_RAX);
  context->rcx = reg(REG_RCX);
  context->rdx = reg(REG_RDX);
  context->rbx = reg(REG_RBX);
  context->rsp = reg(REG_RSP);
  context->rbp = reg(REG_RBP);
  context->rsi = reg(REG_RSI);
  context->rdi = reg(REG_RDI);
  context->r8 = reg(REG_R8);
  context->r9 = reg(REG_R9);
  context->r10 = reg(REG_R10);
  context->r11 = reg(REG_R11);
  context->r12 = reg(REG_R12);
  context->r13 = reg(REG_R13);
  context->r14 = reg(REG_R14);
  context->r15 = reg(REG_R15);
  context->rip = reg(REG_RIP);
  context->eflags = static_cast<std::uint32_t>(reg(REG_EFL));
  // cs, gs and fs share one word, 16 bits each from the bottom; ss sits above them when the
  // kernel says so.
  const std::uint64_t segments = reg(REG_CSGSFS);
  // Each cast keeps the low 16 bits after the shift. A word of 0x002b000000000033 gives cs 0x33,
  // gs 0, fs 0 and, when the flag is set, ss 0x2b; otherwise ss stays 0.
  context->cs = static_cast<std::uint16_t>(segments);
  context->gs = static_cast<std::uint16_t>(segments >> 16);
  context->fs = static_cast<std::uint16_t>(segments >> 32);
  if (saved.has_stack_segment)
    context->ss = static_cast<std::uint16_t>(segments >> 48);
  if (saved.has_floating_point) {
    // The flag is added only together with the data, so a reader can tell missing floating-point
    // state from zeroed state.
    context->context_flags |= minidump::kContextFloatingPoint;
    SetFloatingPoint(saved.floating_point, context);
  }
}

void ContextFromPtrace(const user_regs_struct& registers,
                       const user_fpregs_struct& floating_point,
                       minidump::ContextAmd64* context) {
  std::memset(context, 0, sizeof(*context));
  context->context_flags = minidump::kContextFull;
  context->rax = registers.rax;
  context->rcx = registers.rcx;
  context->rdx = registers.rdx;
  context->rbx = registers.rbx;
  context->rsp = registers.rsp;
  context->rbp = registers.rbp;
  context->rsi = registers.rsi;
  context->rdi = registers.rdi;
  context->r8 = registers.r8;
  context->r9 = registers.r9;
  context->r10 = registers.r10;
  context->r11 = registers.r11;
  context->r12 = registers.r12;
  context->r13 = registers.r13;
  context->r14 = registers.r14;
  context->r15 = registers.r15;
  context->rip = registers.rip;
  context->eflags = static_cast<std::uint32_t>(registers.eflags);
  // Here every selector has a 64-bit field of its own, so narrowing replaces the unpacking done
  // for a signal context, and ss needs no flag.
  context->cs = static_cast<std::uint16_t>(registers.cs);
  context->ds = static_cast<std::uint16_t>(registers.ds);
  context->es = static_cast<std::uint16_t>(registers.es);
  context->fs = static_cast<std::uint16_t>(registers.fs);
  context->gs = static_cast<std::uint16_t>(registers.gs);
  context->ss = static_cast<std::uint16_t>(registers.ss);
  SetFloatingPoint(&floating_point, context);
}

}  // namespace crash
