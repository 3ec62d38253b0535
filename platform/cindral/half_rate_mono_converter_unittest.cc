#include "platform/cindral/half_rate_mono_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace cindral {
namespace {

constexpr double kRate = 44100.0;

// Interleaved little-endian PCM: `tone(channel, frame)` in -1.0 .. 1.0 at `bytes` per sample.
template <typename Tone>
std::vector<uint8_t> Pcm(int frames, int channels, int bytes, Tone tone) {
  std::vector<uint8_t> pcm;
  const double full_scale = std::ldexp(1.0, 8 * bytes - 1) - 1.0;
  for (int frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < channels; ++channel) {
      const auto value = static_cast<int64_t>(std::lround(tone(channel, frame) * full_scale));
      for (int i = 0; i < bytes; ++i)
        pcm.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
    }
  }
  return pcm;
}

std::vector<float> Convert(HalfRateMonoConverter* converter, const std::vector<uint8_t>& pcm,
                           int channels, int bytes) {
  const int frames = static_cast<int>(pcm.size()) / (channels * bytes);
  std::vector<float> out(static_cast<size_t>(frames / 2));
  converter->Convert(pcm.data(), frames, channels, bytes, out.data());
  return out;
}

// The root mean square of the output after the filter has filled.
double SettledRms(const std::vector<float>& out) {
  double sum = 0.0;
  const size_t skip = HalfRateMonoConverter::kTaps;
  for (size_t i = skip; i < out.size(); ++i)
    sum += static_cast<double>(out[i]) * out[i];
  return std::sqrt(sum / static_cast<double>(out.size() - skip));
}

auto Sine(double hz, double amplitude = 0.5) {
  return [=](int, int frame) { return amplitude * std::sin(2.0 * M_PI * hz * frame / kRate); };
}

TEST(HalfRateMonoConverterTest, PassesWhatTheHalfRateCarriesAndStopsTheRest) {
  const struct {
    double hz;
    double low_gain, high_gain;
  } cases[] = {
      {1000.0, 0.99, 1.01},   // well inside the pass band
      {8000.0, 0.98, 1.02},   // near its edge at 22050 Hz output
      {15000.0, 0.0, 0.001},  // would fold back to 7050 Hz: at least 60 dB down
      {20000.0, 0.0, 0.001},
  };
  for (const auto& c : cases) {
    HalfRateMonoConverter converter;
    const std::vector<float> out = Convert(&converter, Pcm(8192, 1, 2, Sine(c.hz)), 1, 2);
    const double gain = SettledRms(out) / (0.5 / std::sqrt(2.0));
    EXPECT_GE(gain, c.low_gain) << c.hz;
    EXPECT_LE(gain, c.high_gain) << c.hz;
  }
}

TEST(HalfRateMonoConverterTest, AveragesTheChannelsOfEverySampleSize) {
  for (int bytes : {2, 3, 4}) {
    HalfRateMonoConverter opposite;
    // Left and right cancel out.
    const std::vector<float> silent = Convert(
        &opposite, Pcm(4096, 2, bytes, [](int channel, int frame) {
          return (channel == 0 ? 0.5 : -0.5) * std::sin(frame * 0.05);
        }), 2, bytes);
    EXPECT_LT(SettledRms(silent), 1e-4) << bytes;

    // A constant 0.25 on one channel and 0.75 on the other is 0.5 once the filter is full.
    HalfRateMonoConverter constant;
    const std::vector<float> half = Convert(
        &constant, Pcm(1024, 2, bytes, [](int channel, int) { return channel == 0 ? 0.25 : 0.75; }),
        2, bytes);
    EXPECT_NEAR(half.back(), 0.5, 1e-4) << bytes;
  }
}

// Inputs cut anywhere (at whole pairs of frames) give the same signal as one long input.
TEST(HalfRateMonoConverterTest, CarriesItsHistoryFromOneCallToTheNext) {
  const std::vector<uint8_t> pcm = Pcm(4096, 2, 2, Sine(3000.0));
  HalfRateMonoConverter whole;
  const std::vector<float> expected = Convert(&whole, pcm, 2, 2);
  HalfRateMonoConverter pieces;
  std::vector<float> got;
  size_t at = 0;
  for (size_t piece : {4u * 2u, 4u * 100u, 4u * 2000u}) {
    const std::vector<uint8_t> part(pcm.begin() + at, pcm.begin() + at + piece);
    const std::vector<float> out = Convert(&pieces, part, 2, 2);
    got.insert(got.end(), out.begin(), out.end());
    at += piece;
  }
  const std::vector<uint8_t> rest(pcm.begin() + at, pcm.end());
  const std::vector<float> out = Convert(&pieces, rest, 2, 2);
  got.insert(got.end(), out.begin(), out.end());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace cindral
