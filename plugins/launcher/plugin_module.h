// What a plug-in module sets up while it is loaded: its own at-exit manager, which runs its
// callbacks when the module unloads, and the browser-driven pump as the pump of its UI loops.
// Each module holds its own hidden copy of the base kit, so each has its own of both. A module
// keeps one instance for its whole load (a static object); a host that links the launcher
// directly holds one on the browser's UI thread.
#ifndef PLUGINS_LAUNCHER_PLUGIN_MODULE_H_
#define PLUGINS_LAUNCHER_PLUGIN_MODULE_H_

#include "base/at_exit.h"

namespace launcher {

class PluginModule {
 public:
  PluginModule();
  // Clears the pump factory; the at-exit callbacks run after it (the UI loop goes with them).
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

 private:
  base::AtExitManager at_exit_manager_;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_PLUGIN_MODULE_H_
