// Runs the service launch alone, so a system-call tracer can show exactly what it executes:
//
//   launcher_launch_probe <service path> <channel id>
//
// Exits 0 when the service was started, 1 when not.
#include "plugins/launcher/service_launch.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return launcher::LaunchService(argv[1], argv[2]) ? 0 : 1;
}
