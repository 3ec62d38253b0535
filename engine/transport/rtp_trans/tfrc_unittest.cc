#include "engine/transport/rtp_trans/tfrc.h"

#include <stdio.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

// Runs a python3 one-liner and returns what it printed; fails the test when python3 fails.
std::string RunPython(const std::string& program) {
  const std::string command = "python3 -c '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) {
    return "";
  }
  std::string output;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
    output.append(chunk, got);
  }
  EXPECT_EQ(pclose(pipe), 0) << "python3 failed on: " << program;
  return output;
}

// The throughput equation as RFC 5348 section 3.1 writes it, with its own b and t_RTO, so the
// reference does not share the simplifications of the code under test.
constexpr char kPythonEquation[] =
    "import math\n"
    "def x_calc(s, R, p, b=1.0):\n"
    "    t_RTO = 4.0 * R\n"
    "    return s / (R * math.sqrt(2.0 * b * p / 3.0) +\n"
    "                t_RTO * (3.0 * math.sqrt(3.0 * b * p / 8.0)) * p * (1.0 + 32.0 * p ** 2))\n";

TEST(TfrcTest, ThroughputMatchesReferenceEquation) {
  const std::vector<double> sizes = {100, 576, 1000, 1460};
  const std::vector<double> rtts = {0.001, 0.01, 0.05, 0.1, 0.2, 0.5, 1.0, 5.0};
  const std::vector<double> losses = {1.0 / 255, 0.001, 0.01, 0.05, 0.1, 0.25, 0.5, 1.0};

  std::ostringstream cases;
  cases.precision(17);
  for (double s : sizes) {
    for (double r : rtts) {
      for (double p : losses) {
        cases << "(" << s << "," << r << "," << p << "),";
      }
    }
  }
  const std::string output = RunPython(std::string(kPythonEquation) + "for s, R, p in [" +
                                       cases.str() + "]:\n    print(repr(x_calc(s, R, p)))\n");

  std::istringstream lines(output);
  for (double s : sizes) {
    for (double r : rtts) {
      for (double p : losses) {
        double expected = 0;
        ASSERT_TRUE(lines >> expected) << "python3 gave too few lines";
        const double got = TfrcThroughputBytesPerSecond(s, r, p);
        EXPECT_NEAR(got / expected, 1.0, 1e-12) << "s=" << s << " R=" << r << " p=" << p;
      }
    }
  }
}

TEST(TfrcTest, BitrateMatchesReferenceForEngineUnits) {
  const std::vector<int64_t> rtts_ms = {1, 10, 50, 100, 120, 200, 400, 1000, 5000, 60000};
  const std::vector<int> fractions = {1, 2, 5, 6, 26, 27, 51, 64, 100, 128, 200, 255};

  std::ostringstream cases;
  for (int64_t rtt : rtts_ms) {
    for (int fraction : fractions) {
      cases << "(" << rtt << "," << fraction << "),";
    }
  }
  // 1000-byte packets, round-trip time in ms, loss in 1/255 units, result in whole bit/s.
  const std::string output =
      RunPython(std::string(kPythonEquation) + "for rtt, f in [" + cases.str() +
                "]:\n    print(int(x_calc(1000.0, rtt / 1000.0, f / 255.0) * 8))\n");

  std::istringstream lines(output);
  for (int64_t rtt : rtts_ms) {
    for (int fraction : fractions) {
      double expected = 0;
      ASSERT_TRUE(lines >> expected) << "python3 gave too few lines";
      const double got = TfrcBitrate(rtt, static_cast<uint8_t>(fraction));
      // Truncation may land one bit/s apart where the two evaluations round differently.
      EXPECT_NEAR(got, expected, std::max(1.0, expected * 1e-12))
          << "rtt=" << rtt << " fraction=" << fraction;
    }
  }
}

TEST(TfrcTest, KnownValuesAndZeroInputs) {
  struct Case {
    int64_t rtt_ms;
    uint8_t fraction;
    uint32_t bitrate;
  };
  const Case cases[] = {
      {100, 26, 138036}, {100, 51, 42924}, {200, 64, 12517},
      // No loss or no round-trip time: the equation has nothing to say (and would divide by 0).
      {100, 0, 0}, {0, 64, 0}, {0, 0, 0},
      // A negative round-trip time would give a negative throughput.
      {-100, 64, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TfrcBitrate(c.rtt_ms, c.fraction), c.bitrate)
        << "rtt=" << c.rtt_ms << " fraction=" << int{c.fraction};
  }
}

}  // namespace
}  // namespace ostrel
