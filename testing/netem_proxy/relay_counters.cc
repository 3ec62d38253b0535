/*
 * Writes the packet counts of one direction as a text line and reads such a line back, with two
 * format strings that must stay in step.
 */
#include "testing/netem_proxy/relay_counters.h"

#include <cinttypes>
#include <cstdio>

namespace sorvetil::netem {

namespace {

constexpr char kFormat[] = "counters %s received=%" PRIu64 " dropped=%" PRIu64
                           " delayed=%" PRIu64 " reordered=%" PRIu64 " forwarded=%" PRIu64;
// The width 3 leaves room for the terminating zero in the four-byte name of ParseCounters.
constexpr char kScanFormat[] = "counters %3s received=%" SCNu64 " dropped=%" SCNu64
                               " delayed=%" SCNu64 " reordered=%" SCNu64 " forwarded=%" SCNu64;

}  // namespace

std::string FormatCounters(Direction direction, const DirectionCounters& counters) {
  // Five counts of at most 20 digits and about 62 other characters fit.
  char line[200];
  std::snprintf(line, sizeof(line), kFormat, DirectionName(direction), counters.received,
                counters.dropped, counters.delayed, counters.reordered, counters.forwarded);
  return line;
}

std::optional<DirectionCounters> ParseCounters(Direction direction, const std::string& line) {
  char name[4] = {};
  DirectionCounters counters;
  int fields = std::sscanf(line.c_str(), kScanFormat, name, &counters.received,
                           &counters.dropped, &counters.delayed, &counters.reordered,
                           &counters.forwarded);
  // The name and five counts make six.
  if (fields != 6 || std::string(name) != DirectionName(direction)) return std::nullopt;
  return counters;
}

}  // namespace sorvetil::netem
