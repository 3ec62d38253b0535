// The engine library as one shared object. Its process-wide state is set up when the library is
// loaded and released when it is unloaded: first the log state and the two file loggers (static
// initialisation of the log), then libcurl's global state, then the Reporter's thread; at unload
// the Reporter stops and joins first, then libcurl's global state is released (its release was
// registered before this object's end), then the log files close.
//
// The Reporter runs only in the shared library, never in the static libraries the unit tests
// link, so no test binary uploads log files or reports behind a test's back.
#include "engine/transport/log/reporter.h"
#include "engine/transport/network/curl_setup.h"

namespace ostrel {
namespace {

class LibraryLifetime {
 public:
  LibraryLifetime() {
    EnsureCurlGlobalInit();
    StartProcessReporter();
  }
  ~LibraryLifetime() { StopProcessReporter(); }
};

LibraryLifetime g_library_lifetime;

}  // namespace
}  // namespace ostrel
