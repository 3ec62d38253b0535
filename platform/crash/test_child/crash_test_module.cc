// A loadable module that installs the crash handler the way a browser plug-in does: held in
// a static object of the module, answering false so that the host's own handler decides,
// and gone with the module when the host unloads it.
#include <memory>

#include "platform/crash/exception_handler.h"
#include "platform/crash/test_child/event_line.h"

namespace {

int g_events = -1;
std::unique_ptr<crash::ExceptionHandler> g_handler;

bool OnDumpWritten(const char*, const char* dump_id, void*,
                   const crash::ExceptionInformation* exception, bool succeeded) {
  crash::testing::WriteDumpEvent(g_events, dump_id, exception, succeeded);
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int InstallInModule(const char* folder,
                                                                      int events_fd) {
  g_events = events_fd;
  g_handler = crash::ExceptionHandler::Install(folder, nullptr, OnDumpWritten, nullptr);
  return g_handler != nullptr;
}
