// Random values from the kernel's generator. These need no seeding and are safe for
// identifiers and secrets (the channel secret, GUIDs); the engine's reproducible 15-bit
// source is a different thing and lives with the engine.
#ifndef BASE_PROCESS_RAND_UTIL_H_
#define BASE_PROCESS_RAND_UTIL_H_

#include <cstddef>
#include <cstdint>

namespace base {

// Fills `output` with `length` random bytes.
void RandBytes(void* output, size_t length);

uint64_t RandUint64();

// Uniform in [min, max], both included; requires min <= max (the two are swapped otherwise).
int RandInt(int min, int max);

// Uniform in [0, range); 0 for a range of 0.
uint64_t RandGenerator(uint64_t range);

// Uniform in [0, 1).
double RandDouble();

}  // namespace base

#endif  // BASE_PROCESS_RAND_UTIL_H_
