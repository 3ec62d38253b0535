// One run of the calling thread's message loop, with its own way out:
//
//   base::RunLoop run_loop;
//   PostTaskThatEventuallyQuits(run_loop.QuitClosure());
//   run_loop.Run();
//
// Quit() ends the run at once, after the running task: queued tasks stay queued. A Quit() before
// Run() makes Run() return without running anything. Runs nest; quitting an outer run ends it
// when the inner one returns.
#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include "base/callback.h"
#include "base/memory/weak_ptr.h"

namespace base {

class MessageLoop;

class RunLoop {
 public:
  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // One run per RunLoop object.
  void Run();
  // Runs what is due now, and what that posts, then returns.
  void RunUntilIdle();
  bool running() const { return running_; }

  // On the loop's thread.
  void Quit();
  // A task that quits this run, for posting from anywhere to the loop's thread; it does nothing
  // once the RunLoop is gone.
  Closure QuitClosure();

 private:
  friend class MessageLoop;

  bool BeforeRun();
  void AfterRun();

  MessageLoop* const loop_;
  RunLoop* previous_run_loop_ = nullptr;
  bool run_called_ = false;
  bool quit_called_ = false;
  bool running_ = false;
  bool quit_when_idle_received_ = false;
  WeakPtrFactory<RunLoop> weak_factory_;
};

}  // namespace base

#endif  // BASE_RUN_LOOP_H_
