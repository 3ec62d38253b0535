#include "plugins/launcher/ui_message_loop.h"

#include "base/at_exit.h"
#include "base/run_loop.h"
#include "plugins/launcher/message_pump_rely_on_ui.h"

namespace launcher {

namespace {

void DeleteLoop(void* loop) { delete static_cast<MessageLoop*>(loop); }

}  // namespace

MessageLoop* EnsureUIMessageLoop() {
  if (MessageLoop* loop = MessageLoop::current()) return loop;
  // The module installs the factory when it loads; a host that did not load the module first
  // gets it here, since a UI loop on any other pump would block the browser's thread in Run.
  MessageLoop::InitMessagePumpForUIFactory(&CreateMessagePumpRelyOnUI);
  MessageLoop* loop = new MessageLoopForUI;
  base::RunLoop().Run();
  base::AtExitManager::RegisterCallback(&DeleteLoop, loop);
  return loop;
}

}  // namespace launcher
