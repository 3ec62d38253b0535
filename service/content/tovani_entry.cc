/*
 * Sets up reporting, then drives one runner to the exit code.
 */
#include "service/content/tovani_entry.h"

#include <memory>

#include "platform/report/report_api.h"
#include "service/content/content_main_runner.h"

namespace content {

int TovaniMain(int argc, char** argv) {
  DURavozu::SetReporter(0);
  DURavozu::SetAppVersion("6.0.0.1");
  std::unique_ptr<ContentMainRunner> runner(ContentMainRunner::Create());
  int exit_code = runner->Initialize(argc, argv);
  // Zero or more from Initialize is already the exit code, so Run and Shutdown are skipped.
  if (exit_code < 0) {
    exit_code = runner->Run();
    runner->Shutdown();
  }
  // Deleting the runner runs the at-exit callbacks.
  runner.reset();
  return exit_code;
}

}  // namespace content
