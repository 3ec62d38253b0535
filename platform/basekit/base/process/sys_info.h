// Facts about the machine and the operating system, from sysconf, uname and /proc.
#ifndef BASE_PROCESS_SYS_INFO_H_
#define BASE_PROCESS_SYS_INFO_H_

#include <cstdint>
#include <string>

namespace base {

class SysInfo {
 public:
  // Processors online now; at least 1.
  static int NumberOfProcessors();
  // Bytes; 0 when unknown.
  static int64_t AmountOfPhysicalMemory();
  // Bytes the system could give to programs without swapping (MemAvailable); 0 when unknown.
  static int64_t AmountOfAvailablePhysicalMemory();
  static int AmountOfPhysicalMemoryMB();

  // "Linux", the kernel release ("6.1.0-18-amd64") and its leading numbers.
  static std::string OperatingSystemName();
  static std::string OperatingSystemVersion();
  static void OperatingSystemVersionNumbers(int32_t* major, int32_t* minor, int32_t* bugfix);
  // "x86", "x86_64" or "ia64" for those processors, the kernel's own name otherwise.
  static std::string OperatingSystemArchitecture();
  // The processor's brand text; empty when the processor reports none.
  static std::string CPUModelName();
};

}  // namespace base

#endif  // BASE_PROCESS_SYS_INFO_H_
