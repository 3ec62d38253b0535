#include "base/process/rand_util.h"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <limits>
#include <utility>

namespace base {

namespace {

void FillFromDevice(unsigned char* out, size_t length) {
  std::random_device device;  // Reads the kernel's pool; never a seeded sequence.
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(device());
}

}  // namespace

void RandBytes(void* output, size_t length) {
  auto* out = static_cast<unsigned char*>(output);
  while (length > 0) {
    ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Only a kernel without getrandom gets here; the device file serves the same bytes.
      FillFromDevice(out, length);
      return;
    }
    out += got;
    length -= static_cast<size_t>(got);
  }
}

uint64_t RandUint64() {
  uint64_t value;
  RandBytes(&value, sizeof(value));
  return value;
}

uint64_t RandGenerator(uint64_t range) {
  if (range == 0) return 0;
  // Values at or above the largest multiple of `range` are drawn again, so every result is
  // equally likely.
  uint64_t limit = std::numeric_limits<uint64_t>::max() -
                   (std::numeric_limits<uint64_t>::max() % range + 1) % range;
  uint64_t value;
  do {
    value = RandUint64();
  } while (value > limit);
  return value % range;
}

int RandInt(int min, int max) {
  if (min > max) std::swap(min, max);
  uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
  return static_cast<int>(static_cast<int64_t>(min) +
                          static_cast<int64_t>(RandGenerator(range)));
}

double RandDouble() {
  // 53 random bits fill a double's mantissa exactly.
  return static_cast<double>(RandUint64() >> 11) * 0x1.0p-53;
}

}  // namespace base
