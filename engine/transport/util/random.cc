#include "engine/transport/util/random.h"

#include <chrono>
#include <mutex>

namespace ostrel {

namespace {

std::mutex g_random_mutex;
bool g_seeded = false;   // guarded by g_random_mutex
uint32_t g_state = 0;    // guarded by g_random_mutex

}  // namespace

void SeedRandom(uint32_t seed) {
  std::lock_guard<std::mutex> lock(g_random_mutex);
  g_state = seed;
  g_seeded = true;
}

int Random15() {
  std::lock_guard<std::mutex> lock(g_random_mutex);
  if (!g_seeded) {
    g_state = static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
    g_seeded = true;
  }
  // A linear congruential step; the upper bits are the better ones.
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int>((g_state >> 16) & kRandomMax);
}

}  // namespace ostrel
