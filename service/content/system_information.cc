/*
 * Gathers facts about the machine and turns them into short texts and numbers. The work is mostly
 * split in two: a thin reader fetches a raw source (a size-capped file, base::SysInfo,
 * getifaddrs), and a separate function parses or formats what it is handed, so that second half
 * can run on made-up input. A file that cannot be read becomes an empty text, which the parsers
 * turn into zeros or an empty list instead of an error. CPU load needs two readings, which the
 * caller takes, keeps and passes in together.
 */
#include "service/content/system_information.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <memory>

#include "base/files/file_util.h"
#include "base/process/process_metrics.h"
#include "base/process/sys_info.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"

namespace content {

namespace {

// The files read here are small; anything longer is not what it claims to be.
constexpr size_t kMaxSystemFileBytes = 64 * 1024;

constexpr int64_t kBytesPerMB = 1024 * 1024;
// An interval with no idle time works out at 100 and is reported as 99.
constexpr int64_t kMaxSystemCpuUsage = 99;
constexpr char kUnknownOsVersion[] = "unknow";

// The read's result is not checked, because both failures leave something usable: a missing file
// gives an empty text and an overlong one gives its head.
std::string ReadSmallFile(const base::FilePath& path) {
  std::string text;
  // A longer file keeps its first bytes, which hold everything read here.
  base::ReadFileToStringWithMaxSize(path, &text, kMaxSystemFileBytes);
  return text;
}

// Fields of a line separated by blanks or tabs.
std::vector<std::string> FieldsOf(base::StringPiece line) {
  // SplitString is given a single delimiter, so tabs become blanks first. Runs of blanks yield no
  // empty fields ("cpu  100 5" gives three), and trimming takes the '\r' off the last field of a
  // CR LF line.
  std::string blanks(line);
  std::replace(blanks.begin(), blanks.end(), '\t', ' ');
  return base::SplitString(blanks, ' ', base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
}

// Subtracts the smaller from the larger, since an unsigned difference taken the wrong way round
// would wrap to a huge number.
uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

bool IsIpAddress(const std::string& text) {
  // Address characters only (with a zone name after '%'), so that nothing the file holds can
  // reach a report beyond an address.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '.' || c == ':' || c == '%' || c == '_' || c == '-';
  });
  // This also turns away a NUL byte inside the text. inet_pton below reads a C string and would
  // stop there, accepting the part before it while the caller keeps the whole.
  if (!plain) return false;
  unsigned char address[sizeof(struct in6_addr)];
  if (inet_pton(AF_INET, text.c_str(), address) == 1) return true;
  // inet_pton takes no zone name, so "fe80::1%eth0" is checked as "fe80::1"; the caller still
  // keeps the full text. Without a '%' the whole text is checked.
  const std::string without_zone = text.substr(0, text.find('%'));
  return inet_pton(AF_INET6, without_zone.c_str(), address) == 1;
}

}  // namespace

std::string GetCpuInfo() {
  // Initialised on the first call, once even with several threads. The string is never freed, so
  // no destructor runs at exit.
  static const std::string* const processor_name =
      new std::string(base::SysInfo::CPUModelName());
  return CpuInfoText(base::SysInfo::OperatingSystemArchitecture(), *processor_name,
                     base::SysInfo::NumberOfProcessors());
}

std::string CpuInfoText(const std::string& architecture, const std::string& processor_name,
                        int processors) {
  // An architecture outside these three leaves its place empty, but the label and the comma stay.
  const bool known =
      architecture == "x86" || architecture == "x86_64" || architecture == "ia64";
  return "Architecture:" + (known ? architecture : std::string()) + ", " + processor_name +
         ", Number of cpu:" + base::IntToString(processors);
}

// Clears the result first and parses into a local array, so a bad counter halfway through leaves
// zeros and not a half-filled reading.
bool ParseSystemTimes(base::StringPiece proc_stat, SystemTimes* times) {
  *times = SystemTimes();
  const base::StringPiece line = proc_stat.substr(0, proc_stat.find('\n'));
  std::vector<std::string> fields = FieldsOf(line);
  // user nice system idle, then iowait irq softirq on every kernel of this century.
  if (fields.size() < 5 || fields[0] != "cpu") return false;
  uint64_t value[7] = {};
  // Counters the line lacks stay 0, and those after the seventh are ignored. "cpu 1 2 3 4" gives
  // idle 4, kernel 3 + 4 = 7 and user 1 + 2 = 3.
  for (size_t i = 0; i < 7 && i + 1 < fields.size(); ++i) {
    // A minus sign, a stray letter or a value past 64 bits rejects the whole line.
    if (!base::StringToUint64(fields[i + 1], &value[i])) return false;
  }
  const uint64_t user = value[0], nice = value[1], system = value[2], idle = value[3],
                 iowait = value[4], irq = value[5], softirq = value[6];
  times->idle = idle + iowait;
  times->kernel = system + irq + softirq + idle + iowait;
  times->user = user + nice;
  return true;
}

SystemTimes ReadSystemTimes(const base::FilePath& proc_root) {
  SystemTimes times;
  ParseSystemTimes(ReadSmallFile(proc_root.Append("stat")), &times);
  return times;
}

// Kernel time already contains idle time, so kernel plus user is the whole interval and idle is
// subtracted once. With idle 200, kernel 200 and user 100 the total is 300, and 100 * 100 / 300
// gives 33.
int64_t GetSystemCpuUsage(const SystemTimes& previous, const SystemTimes& now) {
  const uint64_t idle = Distance(now.idle, previous.idle);
  // 128 bits, so that no reading, however odd, can wrap the sum or the product.
  const unsigned __int128 total =
      static_cast<unsigned __int128>(Distance(now.kernel, previous.kernel)) +
      Distance(now.user, previous.user);
  // Keeps the division from a zero total and the unsigned subtraction from going below zero, as
  // with idle 500 against a total of 200.
  if (total == 0 || idle >= total) return 0;
  const unsigned __int128 usage = (total - idle) * 100 / total;
  return std::min<int64_t>(static_cast<int64_t>(usage), kMaxSystemCpuUsage);
}

MemoryFigures CurrentMemoryFigures() {
  MemoryFigures figures;
  figures.total_physical = base::SysInfo::AmountOfPhysicalMemory();
  figures.available_physical = base::SysInfo::AmountOfAvailablePhysicalMemory();
  std::unique_ptr<base::ProcessMetrics> process =
      base::ProcessMetrics::CreateCurrentProcessMetrics();
  figures.working_set = static_cast<int64_t>(process->GetWorkingSetSize());
  figures.peak_working_set = static_cast<int64_t>(process->GetPeakWorkingSetSize());
  return figures;
}

std::string GetMemoryInfo(const MemoryFigures& figures) {
  return "Physical Memory:" + base::Int64ToString(figures.total_physical / kBytesPerMB) +
         "MB, Available Physical Memory:" +
         base::Int64ToString(figures.available_physical / kBytesPerMB) + "MB";
}

MemoryUsage GetMemoryUsage(const MemoryFigures& figures) {
  MemoryUsage usage;
  const int64_t total = figures.total_physical;
  // Without a total both percents keep their 0; the peak needs no total and is worked out either
  // way.
  if (total > 0) {
    // More available than total counts as nothing used, not as a negative share.
    const int64_t used = std::max<int64_t>(total - figures.available_physical, 0);
    usage.system_percent = used * 100 / total;
    // Formed in 64 bits: 200 MB times 100 does not fit in 32.
    usage.process_percent = std::max<int64_t>(figures.working_set, 0) * 100 / total;
  }
  usage.peak_working_set_mb = std::max<int64_t>(figures.peak_working_set, 0) / kBytesPerMB;
  return usage;
}

std::vector<std::string> ParseNameservers(base::StringPiece resolv_conf) {
  std::vector<std::string> servers;
  for (const std::string& line :
       base::SplitString(resolv_conf, '\n', base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    // As the resolver reads it: the keyword starts the line; '#' and ';' lines are comments
    // and so never start with it.
    if (!base::StartsWith(line, "nameserver", base::CompareCase::SENSITIVE)) continue;
    std::vector<std::string> fields = FieldsOf(line);
    // The prefix test above also passes "nameservers", so the whole first field is compared here;
    // a bare keyword has no address field.
    if (fields.size() < 2 || fields[0] != "nameserver") continue;
    // Fields after the address are ignored, which drops a trailing comment.
    if (IsIpAddress(fields[1])) servers.push_back(fields[1]);
  }
  return servers;
}

std::string GetDnsServers(const base::FilePath& resolv_conf) {
  return base::JoinString(ParseNameservers(ReadSmallFile(resolv_conf)), " ");
}

std::string OsVersionName(std::optional<WindowsVersion> version) {
  if (!version) return kUnknownOsVersion;
  struct Row {
    int major;
    int minor;  // -1: any
    const char* name;
  };
  static constexpr Row kRows[] = {
      {5, 1, "Windows_XP"},    {5, 2, "Windows_Server2003"}, {6, 0, "Windows_Vista"},
      {6, 1, "Windows_Win7"},  {6, 2, "Windows_Win8"},       {6, 3, "Windows_Win8"},
      {10, -1, "Windows_Win10"},
  };
  for (const Row& row : kRows) {
    if (version->major == row.major && (row.minor < 0 || version->minor == row.minor))
      return row.name;
  }
  return kUnknownOsVersion;
}

std::string GetOsVersionName() { return OsVersionName(std::nullopt); }

std::vector<NetworkInterface> ListNetworkInterfaces() {
  std::vector<NetworkInterface> interfaces;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return interfaces;
  for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs lists an interface once per address, and an entry may have no address. The
    // AF_PACKET entry is the one that carries the hardware address.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
    NetworkInterface item;
    item.index = link->sll_ifindex;
    item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    // The stated length may exceed the array, so the copy is cut to what the array holds.
    const size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
    item.hardware_address.assign(link->sll_addr, link->sll_addr + length);
    interfaces.push_back(std::move(item));
  }
  // The items hold copies, so the list can go.
  freeifaddrs(list);
  return interfaces;
}

std::string GetMacAddress(const std::vector<NetworkInterface>& interfaces, char separator) {
  const NetworkInterface* chosen = nullptr;
  for (const NetworkInterface& item : interfaces) {
    if (item.loopback || item.hardware_address.size() != 6) continue;
    // Points into the caller's vector. On equal indexes the earlier item stays.
    if (!chosen || item.index < chosen->index) chosen = &item;
  }
  if (!chosen) return std::string();
  std::string text;
  for (size_t i = 0; i < chosen->hardware_address.size(); ++i) {
    if (i > 0) text.push_back(separator);
    // Two digits keep a leading zero: 0x0A becomes "0A".
    base::StringAppendF(&text, "%02X", chosen->hardware_address[i]);
  }
  return text;
}

}  // namespace content
