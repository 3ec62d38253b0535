/*
 * Gathers facts about the machine into a SystemFacts and turns such a struct into JSON text. The
 * two halves meet only in the struct: CurrentSystemFacts does the querying, while SystemInfoJson
 * formats whatever it is given, so made-up facts work as well as real ones.
 */
#include "plugins/launcher/system_info.h"

#include <memory>

#include "base/json/json_writer.h"
#include "base/json/values.h"
#include "base/process/sys_info.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"

namespace launcher {

namespace {

// Divides in 64 bits before narrowing to int, so sizes of 4 GB and more survive. Fractions are
// dropped: 1048575 bytes give "0MB", the same text as an unknown size of 0.
std::string MegabytesText(int64_t bytes) {
  return base::StringPrintf("%dMB", static_cast<int>(bytes / 1024 / 1024));
}

// Names outside this list, "aarch64" for one, become empty, which keeps the promise made for
// SystemFacts::architecture.
std::string KnownArchitecture(const std::string& name) {
  if (name == "x86" || name == "x86_64" || name == "ia64") return name;
  return std::string();
}

}  // namespace

// The conditions exclude one another, so their order does not matter. 5.0 matches none of them,
// and neither does 10.0.
std::string OSVersionName(int32_t major, int32_t minor) {
  if (major == 5 && minor == 1) return "windows xp";
  if (major == 5 && minor >= 2) return "windows server 2003";
  if (major == 6 && minor == 0) return "windows vista";
  if (major == 6 && minor == 1) return "windows win7";
  if (major == 6 && minor >= 2) return "windows win8";
  return std::string();
}

std::string OSVersionText(const SystemFacts& facts) {
  std::string text = base::IntToString(facts.os_major) + "." + base::IntToString(facts.os_minor);
  // The minor number counts only beside a major one: 3 and 2 give " SP3.2", while 0 and 5 add
  // nothing.
  if (facts.service_pack_major != 0) {
    text += " SP" + base::IntToString(facts.service_pack_major);
    if (facts.service_pack_minor != 0) text += "." + base::IntToString(facts.service_pack_minor);
  }
  return text;
}

SystemFacts CurrentSystemFacts() {
  SystemFacts facts;
  // Needed only as the call's third output; the version text has no place for it.
  int32_t bugfix = 0;
  base::SysInfo::OperatingSystemVersionNumbers(&facts.os_major, &facts.os_minor, &bugfix);
  facts.cpu_brand = base::SysInfo::CPUModelName();
  facts.processors = base::SysInfo::NumberOfProcessors();
  facts.architecture = KnownArchitecture(base::SysInfo::OperatingSystemArchitecture());
  facts.physical_memory = base::SysInfo::AmountOfPhysicalMemory();
  facts.available_physical_memory = base::SysInfo::AmountOfAvailablePhysicalMemory();
  return facts;
}

std::string SystemInfoJson(const SystemFacts& facts) {
  base::DictionaryValue info;
  auto os = std::make_unique<base::DictionaryValue>();
  os->SetStringWithoutPathExpansion("name", facts.os_name);
  os->SetStringWithoutPathExpansion("version", OSVersionText(facts));
  auto cpu = std::make_unique<base::DictionaryValue>();
  cpu->SetStringWithoutPathExpansion("Brand", facts.cpu_brand);
  cpu->SetIntegerWithoutPathExpansion("Number of Processors", facts.processors);
  cpu->SetStringWithoutPathExpansion("Architecture", facts.architecture);
  auto memory = std::make_unique<base::DictionaryValue>();
  memory->SetStringWithoutPathExpansion("Physical Memory", MegabytesText(facts.physical_memory));
  memory->SetStringWithoutPathExpansion("Available Physical Memory",
                                        MegabytesText(facts.available_physical_memory));
  // Each section is handed over to `info` here and its pointer is null afterwards, so fill it
  // before this point. The order of these calls does not show in the text, where "cpu" comes
  // first.
  info.SetWithoutPathExpansion("os", std::move(os));
  info.SetWithoutPathExpansion("cpu", std::move(cpu));
  info.SetWithoutPathExpansion("memory", std::move(memory));
  std::string json;
  base::JSONWriter::Write(info, &json);
  return json;
}

}  // namespace launcher
