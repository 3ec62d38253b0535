// Feeds arbitrary bytes, in pieces the input itself chooses, to the reader of the requests
// that other processes send to a window.

#include <cstddef>
#include <cstdint>

#include "platform/winstub/copy_data_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte sets the size of the reads, as a socket may cut the stream anywhere.
  const std::size_t piece = 1 + data[0] % 64;
  winstub::CopyDataRequestReader reader;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t n = size - at < piece ? size - at : piece;
    if (reader.Append(data + at, n) == winstub::CopyDataRequestReader::State::kBad)
      break;
  }
  if (reader.state() == winstub::CopyDataRequestReader::State::kComplete &&
      reader.request().data.size() > winstub::kMaxCopyDataBytes) {
    __builtin_trap();
  }
  return 0;
}
