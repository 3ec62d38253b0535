// Process-wide set-up of the service: fault handlers, the main thread's name, the command
// line and the log file.
#ifndef SERVICE_CONTENT_INITIALIZE_PROCESS_H_
#define SERVICE_CONTENT_INITIALIZE_PROCESS_H_

#include <cstdint>

#include "base/files/file_path.h"

namespace content {

// Logs go to "Dravu/Sorvetil/tovani.log" under the roaming application data; when that folder
// cannot be made the kit's default destination stays.
void InitializeProcess(int argc, const char* const* argv);

// A log of `limit` bytes or more keeps only its last limit / 2 bytes. The kept part is written
// to a new file that then replaces the log, so a crash halfway leaves the old log whole.
void TrimLogFile(const base::FilePath& log_path, int64_t limit);

// What an invalid parameter or a pure virtual call of the runtime ends in: a breakpoint trap
// when a debugger is there to see it, else a crash dump written at once; then exit code 1.
[[noreturn]] void OnRuntimeFault();

}  // namespace content

#endif  // SERVICE_CONTENT_INITIALIZE_PROCESS_H_
