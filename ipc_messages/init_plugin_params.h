// What MSG_InitPlugin carries: the launch parameters and the plug-in's view size.
#ifndef IPC_MESSAGES_INIT_PLUGIN_PARAMS_H_
#define IPC_MESSAGES_INIT_PLUGIN_PARAMS_H_

#include <cstdint>
#include <string>

struct InitPluginParams {
  int64_t user_id = 0;
  int32_t room = 0;
  std::string command;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const InitPluginParams& other) const = default;
};

#endif  // IPC_MESSAGES_INIT_PLUGIN_PARAMS_H_
