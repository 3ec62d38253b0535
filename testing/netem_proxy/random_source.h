// The proxy's own random numbers: a Mersenne Twister seeded explicitly, never the process-wide
// rand(). Uniform and normal values are derived here rather than with the standard library's
// distributions, whose output differs between library implementations; this way a seed gives
// the same impairment everywhere.
#ifndef TESTING_NETEM_PROXY_RANDOM_SOURCE_H_
#define TESTING_NETEM_PROXY_RANDOM_SOURCE_H_

#include <cstdint>
#include <random>

namespace sorvetil::netem {

class RandomSource {
 public:
  // Every (seed, stream) pair gives its own sequence, so several sources made from one seed
  // (one per direction and per kind of decision) do not mirror each other.
  RandomSource(uint32_t seed, uint32_t stream);

  // Uniform in [0, 1) with 32 bits of resolution.
  double Uniform();
  // Standard normal (mean 0, deviation 1), by the Box-Muller transform.
  double StandardNormal();

 private:
  std::mt19937 engine_;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_RANDOM_SOURCE_H_
