#include "testing/netem_proxy/random_source.h"

#include <cmath>
#include <numbers>

namespace sorvetil::netem {

namespace {

std::mt19937 SeededEngine(uint32_t seed, uint32_t stream) {
  // std::seed_seq's mixing is fixed by the standard, unlike the distributions.
  std::seed_seq sequence{seed, stream};
  return std::mt19937(sequence);
}

}  // namespace

RandomSource::RandomSource(uint32_t seed, uint32_t stream)
    : engine_(SeededEngine(seed, stream)) {}

double RandomSource::Uniform() {
  return static_cast<double>(engine_()) * (1.0 / 4294967296.0);
}

double RandomSource::StandardNormal() {
  // 1 - u lies in (0, 1], so the logarithm is finite.
  double radius = std::sqrt(-2.0 * std::log(1.0 - Uniform()));
  return radius * std::cos(2.0 * std::numbers::pi * Uniform());
}

}  // namespace sorvetil::netem
