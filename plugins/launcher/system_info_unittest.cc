/*
 * Checks the version naming, the version text and the JSON, first with made-up facts and then with
 * those of the machine running the test. The made-up facts allow exact expected bytes. The last
 * test has no fixed answers, so it compares each field with what a system tool prints and needs
 * jq, getconf, lscpu and uname to run.
 */
#include "plugins/launcher/system_info.h"

#include <sys/utsname.h>

#include <string>

#include "base/process/tool_output_for_testing.h"
#include "base/strings/string_util.h"
#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace launcher {
namespace {

TEST(SystemInfoTest, WindowsVersionNames) {
  struct Case {
    int major, minor;
    const char* name;
  };
  // 5.9 and 6.9 show that the last name of each major version covers all later minors; 5.0, 4.9
  // and 10.0 lie just outside the named ranges.
  const Case cases[] = {
      {5, 0, ""},           {5, 1, "windows xp"},    {5, 2, "windows server 2003"},
      {5, 9, "windows server 2003"}, {6, 0, "windows vista"}, {6, 1, "windows win7"},
      {6, 2, "windows win8"}, {6, 3, "windows win8"},  {6, 9, "windows win8"},
      {10, 0, ""},          {4, 9, ""},              {0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OSVersionName(c.major, c.minor), c.name) << c.major << "." << c.minor;
  }
}

TEST(SystemInfoTest, VersionTextWithServicePack) {
  struct Case {
    int major, minor, sp_major, sp_minor;
    const char* text;
  };
  // 10.0 with service pack 0.5 shows that a minor number without a major one is left out.
  const Case cases[] = {
      {6, 1, 0, 0, "6.1"},     {6, 1, 1, 0, "6.1 SP1"},     {5, 1, 3, 2, "5.1 SP3.2"},
      {10, 0, 0, 5, "10.0"},   {6, 12, 2, 0, "6.12 SP2"},
  };
  for (const Case& c : cases) {
    SystemFacts facts;
    facts.os_major = c.major;
    facts.os_minor = c.minor;
    facts.service_pack_major = c.sp_major;
    facts.service_pack_minor = c.sp_minor;
    EXPECT_EQ(OSVersionText(facts), c.text);
  }
}

TEST(SystemInfoTest, InjectedFactsGiveExactBytes) {
  SystemFacts facts;
  facts.os_name = OSVersionName(6, 1);
  facts.os_major = 6;
  facts.os_minor = 1;
  facts.service_pack_major = 1;
  facts.cpu_brand = "Intel(R) <x> \"Core\" 酷睿";
  facts.processors = 8;
  facts.architecture = "x86_64";
  facts.physical_memory = 17179869184 + 1048575;  // 16384 MB and a little less than one more.
  facts.available_physical_memory = 0;             // The query failed.
  EXPECT_EQ(SystemInfoJson(facts),
            "{\"cpu\":{\"Architecture\":\"x86_64\",\"Brand\":\"Intel(R) \\u003Cx\\u003E "
            "\\\"Core\\\" \\u9177\\u777F\",\"Number of Processors\":8},"
            "\"memory\":{\"Available Physical Memory\":\"0MB\",\"Physical Memory\":\"16384MB\"},"
            "\"os\":{\"name\":\"windows win7\",\"version\":\"6.1 SP1\"}}");
}

// Command output ends in a newline, while jq -j adds none, so the two sides would differ without
// this.
std::string Trimmed(const std::string& text) {
  std::string out;
  base::TrimWhitespaceASCII(text, base::TRIM_ALL, &out);
  return out;
}

// This machine's facts, judged by the system's own tools: jq reads the text back into the
// same bytes (compact, keys sorted), and the values are those of getconf, lscpu and uname.
TEST(SystemInfoTest, ThisMachineAsTheSystemToolsSeeIt) {
  // Taken once, so that all the checks below read the same text.
  const std::string json = SystemInfoJson(CurrentSystemFacts());
  int status = -1;
  EXPECT_EQ(base::testing::RunToolOnInput("jq -j -c -S .", json, &status), json);
  EXPECT_EQ(status, 0) << "jq is needed (scripts/setup installs it)";

  // The single quotes let paths with spaces and double quotes reach jq whole. A failed run is
  // reported with EXPECT_EQ because ASSERT_EQ cannot be used where a value is returned.
  auto field = [&](const char* path) {
    int jq_status = -1;
    std::string value = base::testing::RunToolOnInput(std::string("jq -j '") + path + "'", json, &jq_status);
    EXPECT_EQ(jq_status, 0);
    return value;
  };
  EXPECT_EQ(field(".os.name"), "");
  utsname uts;
  ASSERT_EQ(::uname(&uts), 0);
  const std::string release = uts.release;
  // Cuts the release before its second dot: "6.8.0-45-generic" gives "6.8". With no second dot the
  // whole release is kept.
  const std::string major_minor = release.substr(0, release.find('.', release.find('.') + 1));
  EXPECT_EQ(field(".os.version"), major_minor);
  EXPECT_EQ(field(".cpu[\"Number of Processors\"]"),
            Trimmed(sorvetil::media_tools::RunCapture("getconf _NPROCESSORS_ONLN")));
  EXPECT_EQ(field(".cpu.Architecture"), Trimmed(sorvetil::media_tools::RunCapture("uname -m")));
  EXPECT_EQ(field(".cpu.Brand"),
            Trimmed(sorvetil::media_tools::RunCapture(
                "lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1")));
  // Only a failed query is ruled out here; the amount is not compared with any tool.
  EXPECT_NE(field(".memory[\"Physical Memory\"]"), "0MB");
}

}  // namespace
}  // namespace launcher
