// The service's crash dumps: a minidump for every fault, written into
// "Dravu/Sorvetil/dump" under the roaming application data, handed to the report library
// and named in the log.
#ifndef SERVICE_CONTENT_CRASH_DUMP_SETUP_H_
#define SERVICE_CONTENT_CRASH_DUMP_SETUP_H_

#include "base/files/file_path.h"
#include "platform/crash/exception_handler.h"

namespace content {

// The dump folder, made with its missing parents; empty when it cannot be made.
base::FilePath GetDumpDirectory();

// Installs the process's one crash handler, which lives as long as the process; none when
// the dump folder cannot be made. Later calls do nothing.
void InstallCrashHandler();

// Writes a dump of the process now (the calling thread as the crashed one); false without a
// handler or when the dump failed.
bool WriteDumpNow();

// The handler's completion callback, in the crashed context: for a dump that was written
// whole, reports its path and logs "DumpFile=<path>" and, for a fault,
// "ex_info:ExceptionCode=<signal>" and "ex_info:ExceptionFlags=<si_code>". Texts are built
// in stack buffers and the report and log locks are only tried, so a thread that crashed
// while holding one cannot stall the end of the process. Always true: the fault is handled
// and the process ends by its signal.
bool OnMinidumpWritten(const char* dump_folder, const char* dump_id, void* context,
                       const crash::ExceptionInformation* exception, bool succeeded);

}  // namespace content

#endif  // SERVICE_CONTENT_CRASH_DUMP_SETUP_H_
