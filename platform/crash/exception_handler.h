// The in-process crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT or SIGTRAP it
// writes a minidump named "<new GUID>.dmp" into its dump folder, tells the completion
// callback, and then either lets the process end by the signal or hands the signal on to the
// actions that were in place before the handler was installed.
//
//   static std::unique_ptr<crash::ExceptionHandler> handler;   // lives as long as the module
//   handler = crash::ExceptionHandler::Install(folder, filter, OnDumpWritten, nullptr);
//
// One handler per module copy of this library at a time; its destructor uninstalls it
// (restoring each action it replaced, unless someone has installed another since), so a
// module that holds it in a static object leaves no handler behind when it is unloaded.
//
// The filter and the completion callback run in the crashed context: on the faulting thread,
// in a signal handler, with the heap and every lock of the process in whatever state the
// fault left them. They may only make async-signal-safe calls: no allocation, no blocking
// lock (try-lock at most), texts built in stack buffers (SignalSafeText), output by write(2).
#ifndef PLATFORM_CRASH_EXCEPTION_HANDLER_H_
#define PLATFORM_CRASH_EXCEPTION_HANDLER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace crash {

// The fault that a dump was written for.
struct ExceptionInformation {
  std::uint32_t exception_code;     // the signal number
  std::uint32_t exception_flags;    // the signal's si_code (<= 0: sent by a process)
  std::uint64_t exception_address;  // the faulting address; 0 for a signal sent by a process
  pid_t thread_id;                  // the thread that took the signal
};

class ExceptionHandler {
 public:
  // Asked before a dump is written; false: no dump, the signal goes on as if no handler
  // had been installed.
  using FilterCallback = bool (*)(void* context);
  // Called after the dump was tried, with the dump folder and the new dump's id (the file is
  // `dump_folder` + "/" + `dump_id` + ".dmp"; the id is empty when none could be drawn),
  // the fault (null for a dump asked for with WriteMinidump) and whether the file was
  // written whole. For a fault, the answer decides what follows: true, the fault counts
  // as handled and the process ends by the signal's default action; false, the signal goes
  // to the actions found at install (a host's own handler decides) and this handler stays
  // out of the way from then on.
  using MinidumpCallback = bool (*)(const char* dump_folder, const char* dump_id,
                                    void* context, const ExceptionInformation* exception,
                                    bool succeeded);

  // Installs the handler for the six signals, with an alternate signal stack for the calling
  // thread when it has none (so a stack overflow there can still be dumped). Without a
  // callback, a fault counts as handled when its dump was written. Null when a handler of
  // this module is installed already or `dump_folder` is empty or too long. The folder is
  // not checked here: when it is missing at the time of a fault, no dump is written.
  static std::unique_ptr<ExceptionHandler> Install(const std::string& dump_folder,
                                                   FilterCallback filter,
                                                   MinidumpCallback callback, void* context);

  ~ExceptionHandler();
  ExceptionHandler(const ExceptionHandler&) = delete;
  ExceptionHandler& operator=(const ExceptionHandler&) = delete;

  // Writes a dump of the process now, the calling thread in the place of the crashed one,
  // and calls the completion callback (without a fault); the process goes on. True when
  // the dump was written. Waits while a fault's dump is being written; false when called
  // from inside the handler's own callbacks.
  bool WriteMinidump();

  const std::string& dump_folder() const { return dump_folder_; }

 private:
  explicit ExceptionHandler(const std::string& dump_folder);

  const std::string dump_folder_;
};

}  // namespace crash

#endif  // PLATFORM_CRASH_EXCEPTION_HANDLER_H_
