#ifndef PLATFORM_WINSTUB_TEST_HELPER_SCOPED_TEST_FOLDERS_H_
#define PLATFORM_WINSTUB_TEST_HELPER_SCOPED_TEST_FOLDERS_H_

// Points the runtime folder and the registry of this process (and of the helper processes it
// starts) at fresh temporary folders, and removes them afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace winstub {

class ScopedTestFolders {
 public:
  ScopedTestFolders() {
    char dir[] = "/tmp/winstub-XXXXXX";
    root_ = ::mkdtemp(dir) ? dir : "";
    runtime_ = root_ + "/run";
    registry_ = root_ + "/reg";
    ::setenv("SORVETIL_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("SORVETIL_REGISTRY", registry_.c_str(), 1);
  }
  ScopedTestFolders(const ScopedTestFolders&) = delete;
  ScopedTestFolders& operator=(const ScopedTestFolders&) = delete;
  ~ScopedTestFolders() {
    ::unsetenv("SORVETIL_RUNTIME_DIR");
    ::unsetenv("SORVETIL_REGISTRY");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& runtime() const { return runtime_; }
  const std::string& registry() const { return registry_; }

  // How many window sockets the runtime folder holds now.
  int CountWindowSockets() const {
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_, ignored)) {
      if (entry.path().extension() == ".wnd")
        ++count;
    }
    return count;
  }

 private:
  std::string root_;
  std::string runtime_;
  std::string registry_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_TEST_HELPER_SCOPED_TEST_FOLDERS_H_
