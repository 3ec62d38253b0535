// The receive buffer of the publish connection cut by hostile server bytes, in reads of the
// sizes the input itself chooses.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "service/media/live/private_road/proto_packet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = data[0] % 64 + 1;
  media::ProtoPacketReader reader;
  size_t pos = 1;
  while (pos < size) {
    size_t take = size - pos;
    if (take > chunk) take = chunk;
    const size_t room = static_cast<size_t>(reader.free_capacity());
    if (take > room) take = room;
    std::memcpy(reader.read_buffer()->data(), data + pos, take);
    pos += take;
    scoped_refptr<media::Buffer> packet;
    if (reader.DidRead(static_cast<int>(take), &packet) ==
        media::ProtoPacketReader::Result::kBadFraming) {
      break;
    }
  }
  return 0;
}
