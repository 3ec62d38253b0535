// The project's one random source. Values are 15-bit (0..32767), as the engine's drop
// percentages and identifiers were designed around; the generator is shared by all threads.
#ifndef ENGINE_TRANSPORT_UTIL_RANDOM_H_
#define ENGINE_TRANSPORT_UTIL_RANDOM_H_

#include <cstdint>

namespace ostrel {

constexpr int kRandomMax = 32767;

// Next value in 0..kRandomMax. Seeded from the clock on first use unless seeded before.
int Random15();
// Restarts the sequence from `seed`: the same seed gives the same values.
void SeedRandom(uint32_t seed);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_RANDOM_H_
