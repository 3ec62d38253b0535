/*
 * Runs the current thread's message loop, with nested runs linked through previous_run_loop_.
 * BeforeRun makes this object the loop's innermost run, and AfterRun gives that place back.
 */
#include "base/run_loop.h"

#include "base/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"

namespace base {

RunLoop::RunLoop() : loop_(MessageLoop::current()), weak_factory_(this) {
  DCHECK(loop_) << "a RunLoop needs a message loop on its thread";
}

RunLoop::~RunLoop() = default;

void RunLoop::Run() {
  if (!BeforeRun()) return;
  loop_->RunHandler();
  AfterRun();
}

void RunLoop::RunUntilIdle() {
  quit_when_idle_received_ = true;
  Run();
}

void RunLoop::Quit() {
  quit_called_ = true;
  if (running_ && loop_->run_loop_ == this) loop_->pump_->Quit();
}

Closure RunLoop::QuitClosure() { return Bind(&RunLoop::Quit, weak_factory_.GetWeakPtr()); }

bool RunLoop::BeforeRun() {
  DCHECK(!run_called_) << "a RunLoop runs once";
  if (!loop_ || run_called_) return false;
  run_called_ = true;
  // run_called_ is already set, so an object that was quit early cannot be run later.
  if (quit_called_) return false;
  previous_run_loop_ = loop_->run_loop_;
  loop_->run_loop_ = this;
  running_ = true;
  return true;
}

void RunLoop::AfterRun() {
  running_ = false;
  loop_->run_loop_ = previous_run_loop_;
  // A Quit on the outer run during the inner one only set its flag, so the pump is told to stop
  // now.
  if (previous_run_loop_ && previous_run_loop_->quit_called_) loop_->pump_->Quit();
}

}  // namespace base
