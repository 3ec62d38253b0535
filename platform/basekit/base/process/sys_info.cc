/*
 * Answers each question about the machine afresh from sysconf, uname or a /proc text file, and
 * caches nothing. A source that cannot be read gives a fallback value instead of an error: 1
 * processor, 0 bytes, an empty string or zero version numbers. The version numbers are parsed from
 * the release text that OperatingSystemVersion returns.
 */
#include "base/process/sys_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

// The value of a "Key: value" line of a /proc text file, trimmed; empty when absent.
std::string ProcValue(const char* file, StringPiece key) {
  std::string text;
  if (!ReadFileToString(FilePath(file), &text)) return std::string();
  for (const std::string& line : SplitString(text, '\n', KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The key is trimmed because /proc/cpuinfo pads it with tabs before the colon. The first match
    // wins, so a key repeated for each processor gives the first one's value.
    if (TrimWhitespaceASCII(StringPiece(line).substr(0, colon), TRIM_ALL) == key) {
      return std::string(TrimWhitespaceASCII(StringPiece(line).substr(colon + 1), TRIM_ALL));
    }
  }
  return std::string();
}

int64_t MeminfoBytes(StringPiece key) {
  // A value such as "8000 kB" splits into "8000" and "kB"; the first part times 1024 gives 8192000
  // bytes.
  std::vector<std::string> parts =
      SplitString(ProcValue("/proc/meminfo", key), ' ', TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY);
  int64_t kilobytes = 0;
  if (parts.empty() || !StringToInt64(parts[0], &kilobytes) || kilobytes < 0) return 0;
  return kilobytes * 1024;
}

bool Uname(struct utsname* info) { return ::uname(info) == 0; }

}  // namespace

int SysInfo::NumberOfProcessors() {
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

int64_t SysInfo::AmountOfPhysicalMemory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<int64_t>(pages) * page_size;
}

int64_t SysInfo::AmountOfAvailablePhysicalMemory() { return MeminfoBytes("MemAvailable"); }

int SysInfo::AmountOfPhysicalMemoryMB() {
  // The divisions drop the remainder: 1073741823 bytes, one short of 1024 MB, gives 1023.
  return static_cast<int>(AmountOfPhysicalMemory() / 1024 / 1024);
}

std::string SysInfo::OperatingSystemName() {
  struct utsname info;
  return Uname(&info) ? std::string(info.sysname) : std::string();
}

std::string SysInfo::OperatingSystemVersion() {
  struct utsname info;
  return Uname(&info) ? std::string(info.release) : std::string();
}

void SysInfo::OperatingSystemVersionNumbers(int32_t* major, int32_t* minor, int32_t* bugfix) {
  *major = *minor = *bugfix = 0;
  std::vector<std::string> parts =
      SplitString(OperatingSystemVersion(), '.', KEEP_WHITESPACE, SPLIT_WANT_ALL);
  int32_t* targets[] = {major, minor, bugfix};
  // "6.1.0-18-amd64" gives 6, 1 and 0. A release with fewer parts leaves the remaining numbers at
  // the 0 set above.
  for (size_t i = 0; i < parts.size() && i < 3; ++i) {
    int value = 0;
    StringToInt(parts[i], &value);  // "0-18-amd64" still gives its leading 0.
    *targets[i] = value;
  }
}

std::string SysInfo::OperatingSystemArchitecture() {
  struct utsname info;
  if (!Uname(&info)) return std::string();
  std::string machine = info.machine;
  // The 32-bit names are folded into one, while others such as "x86_64" pass unchanged.
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
    return "x86";
  }
  return machine;
}

std::string SysInfo::CPUModelName() { return ProcValue("/proc/cpuinfo", "model name"); }

}  // namespace base
