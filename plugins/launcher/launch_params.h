// What the page hands to Launch: the user, the room and a command for the service.
#ifndef PLUGINS_LAUNCHER_LAUNCH_PARAMS_H_
#define PLUGINS_LAUNCHER_LAUNCH_PARAMS_H_

#include <string>

namespace launcher {

struct LaunchParams {
  std::string uid;
  std::string room;
  std::string command;
};

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_LAUNCH_PARAMS_H_
