// The service runs with its debug checks on in every build, and the tests of its libraries read
// the checks' texts, so a test program linked with this runs that way, release builds included.
#include "base/logging.h"
#include "gtest/gtest.h"

namespace {

class DebugChecksOn : public testing::Environment {
 public:
  void SetUp() override {
    logging::LoggingSettings settings;
    settings.dcheck_state = logging::ENABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS;
    logging::InitLogging(settings);
  }
};

[[maybe_unused]] testing::Environment* const g_debug_checks_on =
    testing::AddGlobalTestEnvironment(new DebugChecksOn);

}  // namespace
