/*
 * Creates a temporary application-data folder and points `SORVETIL_APPDATA` at it for the object's
 * lifetime; the destructor unsets the variable, then deletes the tree.
 */
#include "testing/service_harness/scoped_service_folders.h"

#include <stdlib.h>

#include <filesystem>

namespace service_harness {

ScopedServiceFolders::ScopedServiceFolders() {
  // A writable array, because `mkdtemp` replaces the X's in place.
  char dir[] = "/tmp/tovani-appdata-XXXXXX";
  app_data_ = ::mkdtemp(dir) ? dir : "";
  ::setenv("SORVETIL_APPDATA", app_data_.c_str(), 1);
}

ScopedServiceFolders::~ScopedServiceFolders() {
  ::unsetenv("SORVETIL_APPDATA");
  // With an error code, `remove_all` reports a failed deletion instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(app_data_, ignored);
}

}  // namespace service_harness
