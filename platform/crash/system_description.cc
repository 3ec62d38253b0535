/*
 * Fills the machine description from cpuid, sysconf and uname. Sources that fail leave zeros or a
 * plain fallback, so the caller gets a usable record either way.
 */
#include "platform/crash/system_description.h"

#include <cpuid.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "platform/crash/signal_safe_text.h"

namespace crash {
namespace {

// The leading number of `text` at `*at`, moving past it and one following '.'.
std::uint32_t TakeVersionNumber(const char* text, std::size_t* at) {
  // Release "6.8.0-45" yields 6, 8 and 0 over three calls, stopping at the dash. A missing number
  // gives 0. Digits past the ninth are skipped, so the value cannot overflow.
  std::uint32_t value = 0;
  while (text[*at] >= '0' && text[*at] <= '9') {
    if (value < 100000000)
      value = value * 10 + static_cast<std::uint32_t>(text[*at] - '0');
    ++*at;
  }
  if (text[*at] == '.')
    ++*at;
  return value;
}

}  // namespace

void DescribeSystem(SystemDescription* description) {
  minidump::SystemInfo& info = description->info;
  info = {};
  info.processor_architecture = minidump::kProcessorArchitectureAmd64;
  info.platform_id = minidump::kPlatformIdLinux;

  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    info.cpu.vendor_id[0] = ebx;  // the vendor text is ebx, edx, ecx in that order
    info.cpu.vendor_id[1] = edx;
    info.cpu.vendor_id[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    info.cpu.version_information = eax;
    info.cpu.feature_information = edx;
    // Family and model are split over base and extended fields. For eax 0x906ea the family is 6,
    // the model 0xe with 9 above it, so 0x9e, and the stepping 0xa: the revision becomes 0x9e0a.
    std::uint32_t family = (eax >> 8) & 0xf;
    std::uint32_t model = (eax >> 4) & 0xf;
    if (family == 0xf)
      family += (eax >> 20) & 0xff;
    if (family == 0x6 || family >= 0xf)
      model |= ((eax >> 16) & 0xf) << 4;
    info.processor_level = static_cast<std::uint16_t>(family);
    info.processor_revision = static_cast<std::uint16_t>((model << 8) | (eax & 0xf));
  }
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
    info.cpu.amd_extended_cpu_features = edx;

  // The field has eight bits, so the count is held to 1 through 255; the -1 of a failed sysconf
  // becomes 1.
  const long processors = sysconf(_SC_NPROCESSORS_CONF);
  info.number_of_processors =
      static_cast<std::uint8_t>(processors < 1 ? 1 : (processors > 255 ? 255 : processors));

  utsname names;
  SignalSafeText text(description->version_text, sizeof(description->version_text));
  if (uname(&names) == 0) {
    std::size_t at = 0;
    info.major_version = TakeVersionNumber(names.release, &at);
    info.minor_version = TakeVersionNumber(names.release, &at);
    info.build_number = TakeVersionNumber(names.release, &at);
    text.Append(names.sysname).Append(" ").Append(names.release).Append(" ");
    text.Append(names.version).Append(" ").Append(names.machine);
  } else {
    text.Append("Linux");
  }
}

}  // namespace crash
