#include "service/content/content_main_runner_impl.h"

#include <iterator>

#include "service/content/broadcast_loop.h"
#include "service/content/crash_dump_setup.h"
#include "service/content/debugger_presence.h"
#include "service/content/initialize_process.h"
#include "service/content/register_main.h"

namespace content {

namespace {

// Looked up in this order.
constexpr RunMode kRunModes[] = {
    {"", &BroadcastMain},
    {"register", &RegisterMain},
};

}  // namespace

ContentMainRunner* ContentMainRunner::Create() { return new ContentMainRunnerImpl(); }

ContentMainRunnerImpl::ContentMainRunnerImpl()
    : exit_manager_(std::make_unique<base::AtExitManager>()) {}

ContentMainRunnerImpl::~ContentMainRunnerImpl() { exit_manager_.reset(); }

int ContentMainRunnerImpl::Initialize(int argc, const char* const* argv) {
  InitializeProcess(argc, argv);
  InstallCrashHandler();
  // The dialog's stand-in: the start is held until a debugger attaches (or SIGCONT says go).
  if (base::CommandLine::ForCurrentProcess()->HasSwitch("wait_for_debug")) WaitForDebugger();
  return -1;
}

int ContentMainRunnerImpl::Run() {
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  // The value as it stands: read as ASCII, a value with any other character would become
  // "" and pass for the default mode.
  RunModeMain main = FindRunMode(command_line.GetSwitchValueNative("process_type"));
  return main ? main(command_line) : 0;
}

RunModeMain ContentMainRunnerImpl::FindRunMode(const std::string& process_type) {
  for (const RunMode& mode : kRunModes)
    if (process_type == mode.process_type) return mode.main;
  return nullptr;
}

}  // namespace content
