#include "plugins/launcher/plugin_module.h"

#include "base/message_loop/message_loop.h"
#include "plugins/launcher/message_pump_rely_on_ui.h"

namespace launcher {

PluginModule::PluginModule() {
  MessageLoop::InitMessagePumpForUIFactory(&CreateMessagePumpRelyOnUI);
}

PluginModule::~PluginModule() { MessageLoop::InitMessagePumpForUIFactory(nullptr); }

}  // namespace launcher
