// The page's system-information request, answered by the plug-in itself: a JSON object with
// the operating system, the processor and the memory, written compactly with the keys of each
// object in byte order:
//
//   {"cpu":{"Architecture":"x86_64","Brand":"...","Number of Processors":8},
//    "memory":{"Available Physical Memory":"20480MB","Physical Memory":"24576MB"},
//    "os":{"name":"","version":"6.1"}}
#ifndef PLUGINS_LAUNCHER_SYSTEM_INFO_H_
#define PLUGINS_LAUNCHER_SYSTEM_INFO_H_

#include <cstdint>
#include <string>

namespace launcher {

struct SystemFacts {
  // A Windows version's name (OSVersionName); empty for any other system.
  std::string os_name;
  int32_t os_major = 0;
  int32_t os_minor = 0;
  // 0 when no service pack is installed.
  int32_t service_pack_major = 0;
  int32_t service_pack_minor = 0;
  // Empty when the processor reports none.
  std::string cpu_brand;
  int32_t processors = 0;
  // "x86", "x86_64", "ia64" or empty.
  std::string architecture;
  // Bytes; 0 when unknown.
  int64_t physical_memory = 0;
  int64_t available_physical_memory = 0;
};

// The name of a Windows version: 5.1 "windows xp", later 5.x "windows server 2003", 6.0
// "windows vista", 6.1 "windows win7", later 6.x "windows win8", any other "".
std::string OSVersionName(int32_t major, int32_t minor);

// "major.minor", then " SP" and the service pack's major number when one is installed, and
// "." and its minor number when that is not 0.
std::string OSVersionText(const SystemFacts& facts);

// The facts of this machine. The system is no Windows version, so the name is empty; the
// version is the kernel's major.minor.
SystemFacts CurrentSystemFacts();

std::string SystemInfoJson(const SystemFacts& facts);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_SYSTEM_INFO_H_
