// The objects of the running service in the default run mode, made in start order and
// destroyed the other way round.
#ifndef SERVICE_CONTENT_BROADCAST_LOOP_H_
#define SERVICE_CONTENT_BROADCAST_LOOP_H_

#include <memory>
#include <string>

#include "base/message_loop/message_loop.h"
#include "base/process/command_line.h"

class MessageOnlyWindow;

namespace content {

class Broadcast;
class BroadcastSubThread;
class BroadcastThreadImpl;
class ProcessSingleton;
class WindowMessageDispatcher;

class BroadcastLoop {
 public:
  BroadcastLoop();
  // Destroys the root, the IO thread, the UI thread object, the main loop, the signature
  // window and the singleton, in this order.
  ~BroadcastLoop();
  BroadcastLoop(const BroadcastLoop&) = delete;
  BroadcastLoop& operator=(const BroadcastLoop&) = delete;

  // True when this process is to run the service; false when it is to end at once (no
  // channel id, or another service runs and answered the hand-over of the id). A service
  // that was found but ended before it answered leaves the id to this process to serve.
  bool EarlyInitialization();
  void MainMessageLoopStart();
  // Returns when the root quits the loop.
  void RunMainMessageLoop();
  void ShutdownThreads();

  // A test build of the program makes the shutdown hang with this (the watchdog must end it).
  using ShutdownHook = void (*)();
  static void SetBeforeShutdownHookForTesting(ShutdownHook hook);

 private:
  void InitializeMainThread();
  void CreateThreads();
  void InitCommonControls();

  std::unique_ptr<ProcessSingleton> process_singleton_;
  std::unique_ptr<MessageOnlyWindow> signature_window_;
  std::unique_ptr<base::MessageLoop> main_message_loop_;
  // Runs the window procedures of the main thread's windows from the main loop.
  std::unique_ptr<WindowMessageDispatcher> window_messages_;
  std::unique_ptr<BroadcastThreadImpl> main_thread_;
  std::unique_ptr<BroadcastSubThread> io_thread_;
  std::unique_ptr<Broadcast> broadcast_;
};

// The default run mode; always 0.
int BroadcastMain(const base::CommandLine& command_line);

// The command line as text with the channel id's secret (what follows its backslash) left out.
std::string CommandLineWithoutSecret(const base::CommandLine& command_line);

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_LOOP_H_
