/*
 * Picks the statistics host at each call; an override is returned as found, with neither host nor
 * port checked.
 */
#include "service/content/statistics_host.h"

#include <cstdlib>

#include "service/content/deployment_defaults.h"

namespace content {

std::string StatisticsHost() {
  const char* value = std::getenv(kStatisticsHostVariable);
  return value && value[0] ? value : kDefaultStatisticsHost;
}

}  // namespace content
