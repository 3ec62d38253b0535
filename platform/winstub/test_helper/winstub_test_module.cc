// A module with the exports the registration programs and the service's register mode call.
// Each call appends "<entry> <this module's path>" to the file named by
// WINSTUB_TEST_MODULE_LOG; with WINSTUB_TEST_MODULE_FAIL set, the HRESULT entries fail.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Record(const char* entry) {
  const char* log = std::getenv("WINSTUB_TEST_MODULE_LOG");
  if (!log || !*log) return;
  Dl_info info = {};
  ::dladdr(reinterpret_cast<void*>(&Record), &info);
  const std::string line =
      std::string(entry) + " " + (info.dli_fname ? info.dli_fname : "?") + "\n";
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

long Answer() {
  const char* fail = std::getenv("WINSTUB_TEST_MODULE_FAIL");
  return fail && *fail ? static_cast<long>(static_cast<int>(0x80004005u)) : 0;
}

}  // namespace

TEST_MODULE_EXPORT long DllRegisterServer() {
  Record("DllRegisterServer");
  return Answer();
}

TEST_MODULE_EXPORT long DllUnregisterServer() {
  Record("DllUnregisterServer");
  return Answer();
}

TEST_MODULE_EXPORT bool InstallPlugin() {
  Record("InstallPlugin");
  return true;
}

TEST_MODULE_EXPORT void UnInstallPlugin() { Record("UnInstallPlugin"); }
