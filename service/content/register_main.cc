/*
 * Runs the policies one after another, either all installing or all uninstalling, with the runtime
 * libraries framing them: copied before the first install, removed after the last uninstall.
 */
#include "service/content/register_main.h"

#include <memory>
#include <vector>

#include "base/logging.h"
#include "platform/winstub/win32.h"
#include "service/content/register/general_register.h"
#include "service/content/register/install_policy.h"
#include "service/content/register/quillet64_register.h"
#include "service/content/register/runtime_libraries.h"
#include "service/content/register/sarvo64_register.h"

namespace content {

int RegisterMain(const base::CommandLine& command_line) {
  const bool uninstall = command_line.HasSwitch("u");
  LOG(INFO) << "Register mode (" << (uninstall ? "uninstall" : "install") << ")";
  BOOL wow64 = FALSE;
  // IsWow64Process sets the flag only for a 32-bit process on 64-bit Windows, so a 64-bit build
  // would get false here. A failed call counts as 32-bit Windows.
  const bool on_64bit_windows = IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
  if (!uninstall)
    CopyRuntimeLibraries();

  // Uninstalling walks this list in the same order as installing, not in reverse.
  std::vector<std::unique_ptr<RegisterPolicy>> policies;
  policies.push_back(std::make_unique<QuilletRegister>());
  policies.push_back(std::make_unique<Quillet64Register>(on_64bit_windows));
  policies.push_back(std::make_unique<SarvoRegister>());
  policies.push_back(std::make_unique<Sarvo64Register>(on_64bit_windows));
  policies.push_back(std::make_unique<GeneralRegister>(ConfiguredPageDomains()));
  for (const auto& policy : policies) {
    if (uninstall)
      UninstallPolicy(policy.get());
    else
      InstallPolicy(policy.get());
  }
  if (uninstall)
    RemoveRuntimeLibraries();
  // Failures are logged; the exit code never tells of them.
  return 0;
}

}  // namespace content
