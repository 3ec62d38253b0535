// Starting the system's registration programs, hidden; their own exit codes are never read.
// Registrations are not waited for; an unregistration is (up to 30 s), because its file is
// removed right after it.
#ifndef SERVICE_CONTENT_REGISTER_REGISTRATION_PROGRAMS_H_
#define SERVICE_CONTENT_REGISTER_REGISTRATION_PROGRAMS_H_

#include <optional>
#include <string>

#include "base/files/file_path.h"

namespace content {

// "regsvr32.exe /s [/u] "<file>""; false (ERROR_FILE_NOT_FOUND) for a missing file or when
// the program could not be started.
bool RegisterComServer(const base::FilePath& file, bool do_register);
// "rundll32.exe "<file>",<entry>"; false when the program could not be started.
bool RunDll32(const base::FilePath& file, const std::string& entry);

// "open" before Windows Vista, "runas" from Vista on. A system that is not Windows asks for
// what current Windows asks for; it has no elevation to give.
const char16_t* ShellVerbFor(std::optional<int> windows_major_version);

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_REGISTRATION_PROGRAMS_H_
