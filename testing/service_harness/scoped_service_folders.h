// Fresh runtime, registry and application-data folders for one test, set in this process's
// environment (the harness's channel and every service started from here use them), removed
// afterwards. Parallel tests never meet.
#ifndef TESTING_SERVICE_HARNESS_SCOPED_SERVICE_FOLDERS_H_
#define TESTING_SERVICE_HARNESS_SCOPED_SERVICE_FOLDERS_H_

#include <string>

#include "platform/winstub/test_helper/scoped_test_folders.h"

namespace service_harness {

class ScopedServiceFolders {
 public:
  ScopedServiceFolders();
  ~ScopedServiceFolders();
  ScopedServiceFolders(const ScopedServiceFolders&) = delete;
  ScopedServiceFolders& operator=(const ScopedServiceFolders&) = delete;

  const std::string& runtime() const { return winstub_folders_.runtime(); }
  const std::string& app_data() const { return app_data_; }
  // Where the service writes its log.
  std::string log_path() const { return app_data_ + "/Dravu/Sorvetil/tovani.log"; }
  // Window sockets of this user now in the runtime folder.
  int CountWindowSockets() const { return winstub_folders_.CountWindowSockets(); }

 private:
  winstub::ScopedTestFolders winstub_folders_;
  std::string app_data_;
};

}  // namespace service_harness

#endif  // TESTING_SERVICE_HARNESS_SCOPED_SERVICE_FOLDERS_H_
