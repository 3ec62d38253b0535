// Where the service posts its statistics: the statistics host of the deployment ("host:port"),
// a compiled-in default that the environment variable SORVETIL_STATS_HOST overrides when it is
// set and not empty. Read at each call, so a test may point it at its own peer.
#ifndef SERVICE_CONTENT_STATISTICS_HOST_H_
#define SERVICE_CONTENT_STATISTICS_HOST_H_

#include <string>

namespace content {

inline constexpr char kStatisticsHostVariable[] = "SORVETIL_STATS_HOST";

std::string StatisticsHost();

}  // namespace content

#endif  // SERVICE_CONTENT_STATISTICS_HOST_H_
