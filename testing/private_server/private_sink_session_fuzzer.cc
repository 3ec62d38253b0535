// Runs arbitrary bytes through the C++ sink's protocol core, in both modes and in pieces whose
// sizes the input chooses: nothing may read out of bounds, hold more than one packet or tag,
// or take bytes after a refusal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/private_server/private_sink_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte: the mode (low bit) and the piece size (the rest, 1 to 128).
  const auto mode = (data[0] & 1) ? sorvetil::private_server::SinkMode::kFlv
                                  : sorvetil::private_server::SinkMode::kPrivate;
  const size_t piece = (data[0] >> 1) + 1;
  uint64_t handed = 0;
  sorvetil::private_server::PrivateSinkSession session(
      mode, [&](const uint8_t*, size_t count) { handed += count; });
  std::string reply;
  for (size_t at = 1; at < size; at += piece) {
    const size_t count = size - at < piece ? size - at : piece;
    if (!session.Feed(data + at, count, &reply))
      break;
  }
  session.Finish();
  if (handed != session.counts().payload_bytes || handed > size)
    __builtin_trap();
  return 0;
}
