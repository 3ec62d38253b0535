// Runs the service process: process-wide set-up, then the main function of the run mode.
#ifndef SERVICE_CONTENT_CONTENT_MAIN_RUNNER_H_
#define SERVICE_CONTENT_CONTENT_MAIN_RUNNER_H_

namespace content {

class ContentMainRunner {
 public:
  virtual ~ContentMainRunner() = default;

  // A new ContentMainRunnerImpl.
  static ContentMainRunner* Create();

  // Process-wide set-up from the program's arguments; a negative result means "go on and run".
  virtual int Initialize(int argc, const char* const* argv) = 0;
  // The run mode's exit code.
  virtual int Run() = 0;
  virtual void Shutdown() = 0;
};

}  // namespace content

#endif  // SERVICE_CONTENT_CONTENT_MAIN_RUNNER_H_
