// The service's runner. Its at-exit manager lives as long as the runner, so the kit's at-exit
// callbacks run when the runner is deleted.
#ifndef SERVICE_CONTENT_CONTENT_MAIN_RUNNER_IMPL_H_
#define SERVICE_CONTENT_CONTENT_MAIN_RUNNER_IMPL_H_

#include <memory>

#include "base/at_exit.h"
#include "base/process/command_line.h"
#include "service/content/content_main_runner.h"

namespace content {

// The main function of a run mode.
using RunModeMain = int (*)(const base::CommandLine& command_line);

struct RunMode {
  const char* process_type;
  RunModeMain main;
};

class ContentMainRunnerImpl : public ContentMainRunner {
 public:
  ContentMainRunnerImpl();
  ~ContentMainRunnerImpl() override;

  // Always -1.
  int Initialize(int argc, const char* const* argv) override;
  int Run() override;
  void Shutdown() override {}

  // The main function of the first mode whose text equals `process_type` exactly; null when
  // none does.
  static RunModeMain FindRunMode(const std::string& process_type);

 private:
  std::unique_ptr<base::AtExitManager> exit_manager_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_CONTENT_MAIN_RUNNER_IMPL_H_
