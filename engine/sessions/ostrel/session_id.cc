/*
 * Builds a session id by reseeding the random source and joining the hex digits of its draws.
 */
#include "engine/sessions/ostrel/session_id.h"

#include <cstdio>
#include <ctime>

#include "engine/transport/util/random.h"

namespace ostrel {

std::string MakeSessionId() {
  SeedRandom(static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::clock()));
  // The extra byte takes the last group's terminator; each earlier terminator is overwritten by
  // the next group.
  char text[kSessionIdLength + 1];
  for (size_t group = 0; group < kSessionIdLength / 4; ++group)
    std::snprintf(text + 4 * group, 5, "%04x", static_cast<unsigned>(Random15()));
  return std::string(text, kSessionIdLength);
}

}  // namespace ostrel
