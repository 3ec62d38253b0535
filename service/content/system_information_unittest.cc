/*
 * Checks the parsers and formatters with fixed inputs whose results can be worked out by hand, and
 * the readers against the machine the tests run on. For the processor, memory and adapter facts a
 * python3 script gathers the same data by its own route and the two answers are compared, so those
 * tests need python3 and Linux's /proc and /sys. Tests that need files write them into a temporary
 * folder of their own. No test depends on another having run.
 */
#include "service/content/system_information.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/tool_output_for_testing.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "gtest/gtest.h"

namespace content {
namespace {

constexpr int64_t kMB = 1024 * 1024;
constexpr int64_t kGB = 1024 * kMB;

// A file of the test's own, removed with the test.
class TempFiles {
 public:
  // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and cannot be
  // used in a constructor.
  TempFiles() { EXPECT_TRUE(folder_.CreateUniqueTempDir()); }
  // Writing a name again replaces the earlier contents; the resolver test relies on this when it
  // reuses one file name for each case.
  base::FilePath Write(const std::string& name, const std::string& contents) {
    const base::FilePath path = folder_.GetPath().Append(name);
    EXPECT_TRUE(base::WriteFile(path, contents));
    return path;
  }
  const base::FilePath& folder() const { return folder_.GetPath(); }

 private:
  base::ScopedTempDir folder_;
};

TEST(SystemInformationTest, CpuInfoText) {
  EXPECT_EQ(CpuInfoText("x86_64", "Test CPU @ 2.00GHz", 8),
            "Architecture:x86_64, Test CPU @ 2.00GHz, Number of cpu:8");
  // An empty processor name still keeps its separators, hence the two commas.
  EXPECT_EQ(CpuInfoText("x86", "", 1), "Architecture:x86, , Number of cpu:1");
  EXPECT_EQ(CpuInfoText("ia64", "I", 2), "Architecture:ia64, I, Number of cpu:2");
  // Only the three architectures the reports know have a name.
  EXPECT_EQ(CpuInfoText("aarch64", "A", 4), "Architecture:, A, Number of cpu:4");
}

// This machine's text as python3 reads the same facts.
TEST(SystemInformationTest, CpuInfoOfThisMachineAsPythonSeesIt) {
  // Starts as a failure, so the check below passes only if RunPython has stored a 0.
  int status = -1;
  // The script applies the same naming rule: the i386 to i686 machine names become "x86", and
  // anything outside the three known names becomes empty. It prints without a final newline
  // because the texts are compared whole.
  const std::string expected = base::testing::RunPython(
      "import os, platform\n"
      "arch = platform.machine()\n"
      "arch = {'i386': 'x86', 'i486': 'x86', 'i586': 'x86', 'i686': 'x86'}.get(arch, arch)\n"
      "arch = arch if arch in ('x86', 'x86_64', 'ia64') else ''\n"
      "name = ''\n"
      "for line in open('/proc/cpuinfo'):\n"
      "    key, _, value = line.partition(':')\n"
      "    if key.strip() == 'model name':\n"
      "        name = value.strip()\n"
      "        break\n"
      "count = os.sysconf('SC_NPROCESSORS_ONLN')\n"
      "print('Architecture:%s, %s, Number of cpu:%d' % (arch, name, count), end='')\n",
      "", &status);
  ASSERT_EQ(status, 0) << "python3";
  EXPECT_EQ(GetCpuInfo(), expected);
}

TEST(SystemInformationTest, StatLineInTheLoadFormulasTerms) {
  SystemTimes times;
  // user nice system idle iowait irq softirq steal guest guest_nice
  ASSERT_TRUE(ParseSystemTimes("cpu  100 5 30 1000 20 3 2 7 0 0\ncpu0 1 2 3 4 5 6 7\n", &times));
  // The sums follow the order of the formula. The steal value 7 and the numbers of the cpu0 line
  // must not show up in them: idle is 1020, kernel 1055 and user 105.
  EXPECT_EQ(times.idle, 1000u + 20u);
  EXPECT_EQ(times.kernel, 30u + 3u + 2u + 1000u + 20u);
  EXPECT_EQ(times.user, 100u + 5u);

  // The oldest layout has four counters.
  ASSERT_TRUE(ParseSystemTimes("cpu 1 2 3 4", &times));
  EXPECT_EQ(times.idle, 4u);
  // The missing iowait, irq and softirq count as 0, which leaves system 3 plus idle 4.
  EXPECT_EQ(times.kernel, 7u);
  EXPECT_EQ(times.user, 3u);

  // Tabs separate as well as blanks.
  ASSERT_TRUE(ParseSystemTimes("cpu\t1\t0\t0\t1\t0\t0\t0", &times));
  EXPECT_EQ(times.user, 1u);
}

TEST(SystemInformationTest, UnusableStatTextsGiveZeroTimes) {
  // The texts fail at different checks. "cpu 1 2 3" has four fields where five are needed, "cpu0"
  // and "intr" are not the exact label "cpu", and the last three hold a counter that is not an
  // unsigned 64-bit number.
  const char* const kTexts[] = {
      "",
      "cpu",
      "cpu 1 2 3",                    // truncated
      "cpu0 1 2 3 4 5 6 7",           // a single processor's line first
      "intr 1 2 3 4 5\ncpu 1 2 3 4",  // the aggregate line is the first
      "cpu 1 2 x 4 5",
      "cpu -1 2 3 4 5",
      "cpu 99999999999999999999999 1 1 1",  // past 64 bits
  };
  for (const char* text : kTexts) {
    SystemTimes times;
    // Starts from values other than 0, so a parser that returned false without clearing the result
    // would be caught.
    times.idle = times.kernel = times.user = 7;
    EXPECT_FALSE(ParseSystemTimes(text, &times)) << text;
    EXPECT_EQ(times.idle + times.kernel + times.user, 0u) << text;
  }
}

TEST(SystemInformationTest, SystemTimesFromAProcFolder) {
  TempFiles files;
  // This has to come before the write below, while the folder has no stat file.
  SystemTimes missing = ReadSystemTimes(files.folder());
  EXPECT_EQ(missing.idle + missing.kernel + missing.user, 0u);

  // Only the head of a stat file that has grown past any real one is read.
  files.Write("stat", "cpu 10 0 20 30 0 0 0\n" + std::string(1 << 20, 'x'));
  SystemTimes times = ReadSystemTimes(files.folder());
  EXPECT_EQ(times.user, 10u);
  // System 20 plus idle 30. The padding is a megabyte against a cap of 64 KB, and the cut falls
  // well after the first line.
  EXPECT_EQ(times.kernel, 50u);

  // This machine's own file has the line.
  times = ReadSystemTimes(base::FilePath("/proc"));
  EXPECT_GT(times.kernel, 0u);
  // Holds for any reading of the file, because the kernel time is built from the idle time plus
  // further counters.
  EXPECT_GE(times.kernel, times.idle);
}

TEST(SystemInformationTest, SystemCpuUsageFigures) {
  struct Case {
    const char* name;
    SystemTimes previous;
    SystemTimes now;
    int64_t usage;
  };
  // The three numbers of a reading are idle, kernel and user. "Fully busy" has no idle in a total
  // of 200, which makes 100 and is capped to 99. "Half busy" has idle 50 in a total of 100. In
  // "huge counters" the total is twice the largest 64-bit value, which a 64-bit sum could not
  // hold, and idle is about a quarter of it, leaving 75.
  const Case kCases[] = {
      {"times not advanced", {100, 300, 50}, {100, 300, 50}, 0},
      {"nothing ever read", {}, {}, 0},
      {"fully busy", {100, 300, 50}, {100, 400, 150}, 99},
      {"idle only", {100, 300, 50}, {200, 400, 50}, 0},
      {"half busy", {0, 0, 0}, {50, 50, 50}, 50},
      {"a third busy, truncated", {0, 0, 0}, {200, 200, 100}, 33},
      // Counters that went backwards count by their distance.
      {"backwards", {50, 50, 50}, {0, 0, 0}, 50},
      {"idle beyond the total", {0, 0, 0}, {500, 100, 100}, 0},
      {"huge counters", {0, 0, 0}, {UINT64_MAX / 2, UINT64_MAX, UINT64_MAX}, 75},
  };
  for (const Case& test : kCases)
    EXPECT_EQ(GetSystemCpuUsage(test.previous, test.now), test.usage) << test.name;
}

TEST(SystemInformationTest, MemoryFigures) {
  struct Case {
    const char* name;
    MemoryFigures figures;
    int64_t system_percent;
    int64_t process_percent;
    int64_t peak_mb;
    const char* info;
  };
  // The figures are total, available, working set and peak. In the first case 2 of 8 GB are used,
  // so 25 percent, and 200 * 100 / 8192 is 2.4, cut to 2; the 5 extra bytes of the peak vanish. In
  // the last case the used part is 1023 MB of just under 1025 MB, about 99.8 percent, cut to 99.
  const Case kCases[] = {
      // 200 MB times 100 does not fit in 32 bits; the product is made in 64.
      {"200 MB of 8 GB", {8 * kGB, 6 * kGB, 200 * kMB, 300 * kMB + 5}, 25, 2, 300,
       "Physical Memory:8192MB, Available Physical Memory:6144MB"},
      {"all in use", {4 * kGB, 0, 4 * kGB, 4 * kGB}, 100, 100, 4096,
       "Physical Memory:4096MB, Available Physical Memory:0MB"},
      {"nothing known", {}, 0, 0, 0, "Physical Memory:0MB, Available Physical Memory:0MB"},
      {"more available than there is", {kGB, 2 * kGB, kMB - 1, kMB - 1}, 0, 0, 0,
       "Physical Memory:1024MB, Available Physical Memory:2048MB"},
      {"odd bytes are cut", {kGB + kMB - 1, kMB + kMB - 1, 0, 0}, 99, 0, 0,
       "Physical Memory:1024MB, Available Physical Memory:1MB"},
  };
  for (const Case& test : kCases) {
    const MemoryUsage usage = GetMemoryUsage(test.figures);
    EXPECT_EQ(usage.system_percent, test.system_percent) << test.name;
    EXPECT_EQ(usage.process_percent, test.process_percent) << test.name;
    EXPECT_EQ(usage.peak_working_set_mb, test.peak_mb) << test.name;
    EXPECT_EQ(GetMemoryInfo(test.figures), test.info) << test.name;
  }
}

// The machine's total as the kernel's meminfo states it, and this process's peak set as
// python3 reads it from our status file afterwards (a peak never shrinks).
TEST(SystemInformationTest, MemoryFiguresOfThisProcessAsPythonSeesThem) {
  // Taken before the script runs: the script's peak is then the later one and can only be equal or
  // higher.
  const MemoryFigures figures = CurrentMemoryFigures();
  int status = -1;
  // Both files state kilobytes, hence the factor 1024. The test's own process id is pasted into
  // the path because the script runs as another process, whose own status would be the wrong one.
  const std::string out = base::testing::RunPython(
      "import sys\n"
      "def kb(path, key):\n"
      "    for line in open(path):\n"
      "        if line.startswith(key + ':'):\n"
      "            return int(line.split()[1]) * 1024\n"
      "print(kb('/proc/meminfo', 'MemTotal'), kb('/proc/" + std::to_string(::getpid()) +
          "/status', 'VmHWM'), end='')\n",
      "", &status);
  ASSERT_EQ(status, 0) << "python3";
  // The script prints the two numbers with one blank between them, total first.
  const size_t blank = out.find(' ');
  ASSERT_NE(blank, std::string::npos) << out;
  int64_t total = 0;
  int64_t peak = 0;
  ASSERT_TRUE(base::StringToInt64(out.substr(0, blank), &total)) << out;
  ASSERT_TRUE(base::StringToInt64(out.substr(blank + 1), &peak)) << out;
  // The total is fixed and must match exactly. The other figures move while the test runs, so they
  // are only held between bounds.
  EXPECT_EQ(figures.total_physical, total);
  EXPECT_GT(figures.available_physical, 0);
  EXPECT_LE(figures.available_physical, figures.total_physical);
  EXPECT_GT(figures.working_set, 0);
  EXPECT_GT(figures.peak_working_set, 0);
  EXPECT_LE(figures.peak_working_set, peak);
  // CurrentMemoryFigures reads the working set first and the peak after it, so growth between the
  // two reads cannot break this order.
  EXPECT_LE(figures.working_set, figures.peak_working_set);
}

TEST(SystemInformationTest, NameServersOfAResolverFile) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the binary case contains NUL bytes.
    std::string contents;
    const char* servers;
  };
  // "Not addresses" tries a bare keyword, a host name, an address with text attached, a longer
  // keyword and an indented line before the one good entry. The binary case passes its length, 25,
  // since its first byte is a NUL and would end a plain literal at once; its address is refused
  // because a NUL is stuck to it.
  const Case kCases[] = {
      {"no server", "search example.invalid\noptions ndots:2\n", ""},
      {"one", "nameserver 192.0.2.53\n", "192.0.2.53"},
      {"two, in file order", "nameserver 192.0.2.2\nsearch x\nnameserver 192.0.2.1\n",
       "192.0.2.2 192.0.2.1"},
      {"comment lines", "# nameserver 192.0.2.9\n; nameserver 192.0.2.8\nnameserver 192.0.2.7",
       "192.0.2.7"},
      {"tabs, a trailing comment, CR LF", "nameserver\t192.0.2.6 # office\r\n", "192.0.2.6"},
      {"IPv6 with and without a zone", "nameserver 2001:db8::1\nnameserver fe80::1%eth0\n",
       "2001:db8::1 fe80::1%eth0"},
      // What the resolver would not take is not a server either, so no text of the file
      // can add a key to the status text it lands in.
      {"not addresses",
       "nameserver\nnameserver dns.example\nnameserver 1.2.3.4&x=1\nnameservers 192.0.2.3\n"
       "  nameserver 192.0.2.4\nnameserver 192.0.2.5\n",
       "192.0.2.5"},
      {"binary", std::string("\0\xff\nnameserver 192.0.2.1\0\n", 25), ""},
  };
  TempFiles files;
  for (const Case& test : kCases) {
    // Each text is checked twice, handed directly to the parser and read back from a file, so a
    // loss on the way through the file would show.
    EXPECT_EQ(base::JoinString(ParseNameservers(test.contents), " "), test.servers)
        << test.name;
    EXPECT_EQ(GetDnsServers(files.Write("resolv.conf", test.contents)), test.servers)
        << test.name;
  }
  // This name has not been written, so the read yields an empty text and no servers.
  EXPECT_EQ(GetDnsServers(files.folder().Append("missing")), "");
  // A file of a megabyte is read only as far as a real one goes.
  EXPECT_EQ(GetDnsServers(files.Write("big", "nameserver 192.0.2.1\n" +
                                                 std::string(1 << 20, '#') +
                                                 "\nnameserver 192.0.2.2\n")),
            "192.0.2.1");
}

TEST(SystemInformationTest, OsVersionNames) {
  struct Case {
    std::optional<WindowsVersion> version;
    const char* name;
  };
  // Version 10 matches with any minor number, as 10.7 shows. 5.0, 6.4 and 11.0 lie just beside
  // known versions and must not be rounded to a neighbour.
  const Case kCases[] = {
      {WindowsVersion{5, 1}, "Windows_XP"},     {WindowsVersion{5, 2}, "Windows_Server2003"},
      {WindowsVersion{6, 0}, "Windows_Vista"},  {WindowsVersion{6, 1}, "Windows_Win7"},
      {WindowsVersion{6, 2}, "Windows_Win8"},   {WindowsVersion{6, 3}, "Windows_Win8"},
      {WindowsVersion{10, 0}, "Windows_Win10"}, {WindowsVersion{10, 7}, "Windows_Win10"},
      {WindowsVersion{5, 0}, "unknow"},         {WindowsVersion{6, 4}, "unknow"},
      {WindowsVersion{11, 0}, "unknow"},        {std::nullopt, "unknow"},
  };
  for (const Case& test : kCases) EXPECT_EQ(OsVersionName(test.version), test.name);
  EXPECT_EQ(GetOsVersionName(), "unknow");
}

TEST(SystemInformationTest, MacAddressOfTheFirstAdapter) {
  // The first byte is 0x00, so a lost leading zero would show. The other address has hexadecimal
  // letters and must come out in upper case.
  const std::vector<uint8_t> kMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const std::vector<uint8_t> kOther = {0xf2, 0x38, 0xbd, 0x04, 0xa8, 0x95};
  struct Case {
    const char* name;
    std::vector<NetworkInterface> interfaces;
    const char* colon;
  };
  // An interface is given as index, loopback flag and address. In the lowest-index case the
  // adapter with index 3 wins although it is listed after index 5. In the last case indexes 1 and
  // 2 are lower, but their addresses have 0 and 20 bytes, so index 4 is chosen.
  const Case kCases[] = {
      {"none", {}, ""},
      {"loopback only", {{1, true, {0, 0, 0, 0, 0, 0}}}, ""},
      {"the one adapter", {{1, true, {0, 0, 0, 0, 0, 0}}, {2, false, kMac}},
       "00:1A:2B:3C:4D:5E"},
      {"lowest index, whatever the order", {{5, false, kOther}, {3, false, kMac}},
       "00:1A:2B:3C:4D:5E"},
      {"only 6-byte addresses",
       {{1, false, {}}, {2, false, std::vector<uint8_t>(20, 0x80)}, {4, false, kOther}},
       "F2:38:BD:04:A8:95"},
  };
  for (const Case& test : kCases) {
    EXPECT_EQ(GetMacAddress(test.interfaces, ':'), test.colon) << test.name;
    // The expected text for the other separator is derived from the colon form; an empty one stays
    // empty.
    std::string underscore = test.colon;
    std::replace(underscore.begin(), underscore.end(), ':', '_');
    EXPECT_EQ(GetMacAddress(test.interfaces, '_'), underscore) << test.name;
  }
}

// This machine's adapters as the kernel lists them in sysfs, read by python3.
TEST(SystemInformationTest, MacAddressOfThisMachineAsPythonSeesIt) {
  int status = -1;
  // The script applies the same choice to sysfs: it skips loopback interfaces (flag 0x8) and
  // addresses that are not 6 bytes long, then keeps the lowest index. An entry whose files cannot
  // be read or parsed is passed over. sysfs gives lower-case digits, so they are raised before the
  // comparison.
  const std::string expected = base::testing::RunPython(
      "import os\n"
      "best = None\n"
      "for name in os.listdir('/sys/class/net'):\n"
      "    base = '/sys/class/net/' + name + '/'\n"
      "    try:\n"
      "        flags = int(open(base + 'flags').read(), 16)\n"
      "        index = int(open(base + 'ifindex').read())\n"
      "        length = int(open(base + 'addr_len').read())\n"
      "        address = open(base + 'address').read().strip()\n"
      "    except (OSError, ValueError):\n"
      "        continue\n"
      "    if flags & 0x8 or length != 6:\n"
      "        continue\n"
      "    if best is None or index < best[0]:\n"
      "        best = (index, address.upper())\n"
      "print(best[1] if best else '', end='')\n",
      "", &status);
  ASSERT_EQ(status, 0) << "python3";
  // On a machine without a suitable adapter both sides are empty and the test still passes.
  EXPECT_EQ(GetMacAddress(ListNetworkInterfaces(), ':'), expected);
}

}  // namespace
}  // namespace content
