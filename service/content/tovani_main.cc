// The service program. The plug-ins start it with --channel_id=<id>; with
// --process_type=register it registers the plug-ins instead.
#include <memory>

#include "platform/report/report_api.h"
#include "service/content/content_main_runner.h"
#include "service/content/initialize_process.h"

// A pure virtual call ends the service the same way as its other runtime faults.
extern "C" void __cxa_pure_virtual() { content::OnRuntimeFault(); }

int main(int argc, char** argv) {
  DURavozu::SetReporter(0);
  DURavozu::SetAppVersion("6.0.0.1");
  std::unique_ptr<content::ContentMainRunner> runner(content::ContentMainRunner::Create());
  int exit_code = runner->Initialize(argc, argv);
  if (exit_code < 0) {
    exit_code = runner->Run();
    runner->Shutdown();
  }
  // Deleting the runner runs the at-exit callbacks.
  runner.reset();
  return exit_code;
}
