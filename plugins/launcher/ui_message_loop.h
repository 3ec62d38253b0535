// The UI message loop of the browser's UI thread, driven by the browser's own loop through
// MessagePumpRelyOnUI.
#ifndef PLUGINS_LAUNCHER_UI_MESSAGE_LOOP_H_
#define PLUGINS_LAUNCHER_UI_MESSAGE_LOOP_H_

#include "base/message_loop/message_loop.h"

namespace launcher {

// The calling thread's loop. A thread without one gets a UI loop on the browser-driven pump,
// run once, which only attaches it to the pump; the module's at-exit manager deletes it when
// the module unloads (on this same thread, as browsers unload plug-ins).
MessageLoop* EnsureUIMessageLoop();

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_UI_MESSAGE_LOOP_H_
