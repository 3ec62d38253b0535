// One message of every type of the catalog, with values that exercise the encodings (odd
// lengths, UTF-16 beyond ASCII, empty and full device lists, a 64-bit user id).
#ifndef TESTING_SERVICE_HARNESS_CATALOG_SAMPLES_H_
#define TESTING_SERVICE_HARNESS_CATALOG_SAMPLES_H_

#include <memory>
#include <vector>

#include "ipc/ipc_message.h"

namespace service_harness {

struct CatalogSample {
  const char* name;
  // The plug-ins send it (MSG_Volume goes both ways and counts here).
  bool from_plugin;
  std::unique_ptr<IPC::Message> message;
};

// All 29, in type-id order. `section_fd` is the descriptor MSG_Render carries (a duplicate
// travels with the message).
std::vector<CatalogSample> MakeCatalogSamples(int section_fd);

}  // namespace service_harness

#endif  // TESTING_SERVICE_HARNESS_CATALOG_SAMPLES_H_
