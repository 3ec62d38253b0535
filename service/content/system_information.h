// What the status reports say about the machine: processor, system and process load, memory,
// DNS servers, the operating system's version name and the network adapter's address. Every
// reader takes its source (the proc folder, the resolver file, the interface list, the memory
// figures), so tests give their own; a source that is missing or unreadable gives the empty
// text or 0, and the reports still go out.
#ifndef SERVICE_CONTENT_SYSTEM_INFORMATION_H_
#define SERVICE_CONTENT_SYSTEM_INFORMATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string_piece.h"

namespace content {

// "Architecture:x86_64, <processor name>, Number of cpu:8". The architecture is "x86",
// "x86_64", "ia64" or empty; the processor name is read once per process.
std::string GetCpuInfo();
std::string CpuInfoText(const std::string& architecture, const std::string& processor_name,
                        int processors);

// The system's idle, kernel and user times in clock ticks, with the kernel time holding the
// idle time (as the load formula expects): idle = idle + iowait, kernel = system + irq +
// softirq + idle + iowait, user = user + nice, from the "cpu" line of <proc_root>/stat. All 0
// when the file or its line cannot be read.
struct SystemTimes {
  uint64_t idle = 0;
  uint64_t kernel = 0;
  uint64_t user = 0;
};
SystemTimes ReadSystemTimes(const base::FilePath& proc_root);
// The same from the text of a stat file; false (and all 0) when it holds no usable "cpu" line.
bool ParseSystemTimes(base::StringPiece proc_stat, SystemTimes* times);
// Percent of the time between two readings that the system was busy, 0 to 99: 0 when no time
// passed. Counters that went backwards count by their distance.
int64_t GetSystemCpuUsage(const SystemTimes& previous, const SystemTimes& now);

// Bytes; 0 when unknown.
struct MemoryFigures {
  int64_t total_physical = 0;
  int64_t available_physical = 0;
  int64_t working_set = 0;
  int64_t peak_working_set = 0;
};
// This machine's figures and those of the calling process.
MemoryFigures CurrentMemoryFigures();
// "Physical Memory:8192MB, Available Physical Memory:4096MB".
std::string GetMemoryInfo(const MemoryFigures& figures);
struct MemoryUsage {
  int64_t system_percent = 0;
  int64_t process_percent = 0;
  int64_t peak_working_set_mb = 0;
};
// Both percents are 0 when the total is unknown.
MemoryUsage GetMemoryUsage(const MemoryFigures& figures);

// The resolver's name servers in file order, joined by one blank; empty when there are none
// or the file cannot be read.
std::string GetDnsServers(const base::FilePath& resolv_conf);
std::vector<std::string> ParseNameservers(base::StringPiece resolv_conf);

// The name of a Windows version ("Windows_Win7" for 6.1); "unknow" for any other version and
// for a system that is not Windows.
struct WindowsVersion {
  int major = 0;
  int minor = 0;
};
std::string OsVersionName(std::optional<WindowsVersion> version);
// This system's: it is not Windows.
std::string GetOsVersionName();

// One network interface as the address lookup needs it.
struct NetworkInterface {
  int index = 0;
  bool loopback = false;
  std::vector<uint8_t> hardware_address;
};
// The interfaces of this machine (getifaddrs, link-layer entries); empty when they cannot be
// listed.
std::vector<NetworkInterface> ListNetworkInterfaces();
// The address of the adapter with the lowest index that is not a loopback and has a 6-byte
// hardware address, as upper-case hexadecimal pairs joined by `separator` ("00:1A:2B:3C:4D:5E"
// or "00_1A_2B_3C_4D_5E"); empty when there is none.
std::string GetMacAddress(const std::vector<NetworkInterface>& interfaces, char separator);

}  // namespace content

#endif  // SERVICE_CONTENT_SYSTEM_INFORMATION_H_
