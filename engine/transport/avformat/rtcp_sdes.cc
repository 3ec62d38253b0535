/*
 * Serialises SSRC and CNAME pairs as SDES chunks. WithCName cuts the name and works out its
 * padding once; Build uses the stored figures both to size the packet and to write it, so the two
 * passes agree.
 */
#include "engine/transport/avformat/rtcp_sdes.h"

#include <cstdio>
#include <cstring>

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {
namespace {

constexpr uint8_t kSdesItemCName = 1;

// SSRC, item type and item length.
constexpr size_t kChunkFixedLength = 6;

}  // namespace

Sdes::~Sdes() = default;

void Sdes::WithCName(uint32_t ssrc, const std::string& cname) {
  if (chunks_.size() >= kMaxChunks) {
    std::fputs("Max SDES chunks reached.", stdout);
    return;
  }
  Chunk chunk;
  chunk.ssrc = ssrc;
  chunk.cname = cname.substr(0, kMaxCNameLength);
  // The 4-byte SSRC is aligned already, so only type, length and name count. A 9-byte name gives 4
  // - 11 % 4 = 1; a 2-byte name gives 4, not 0, because the end marker needs at least one zero
  // byte.
  chunk.null_octets = static_cast<uint32_t>(4 - ((2 + chunk.cname.size()) % 4));
  chunks_.push_back(std::move(chunk));
}

void Sdes::Build(uint8_t* buffer, size_t* length, size_t max_length) const {
  size_t block_length = kHeaderLength;
  for (const Chunk& chunk : chunks_) {
    block_length += kChunkFixedLength + chunk.cname.size() + chunk.null_octets;
  }
  if (!HasRoom(*length, block_length, max_length))
    return;
  uint8_t* out = buffer + *length;
  WriteHeader(static_cast<uint8_t>(chunks_.size()), kRtcpTypeSdes, block_length, out);
  uint8_t* chunk_out = out + kHeaderLength;
  for (const Chunk& chunk : chunks_) {
    rtcp_write_u32(chunk_out, chunk.ssrc);
    chunk_out[4] = kSdesItemCName;
    chunk_out[5] = static_cast<uint8_t>(chunk.cname.size());
    std::memcpy(chunk_out + kChunkFixedLength, chunk.cname.data(), chunk.cname.size());
    chunk_out += kChunkFixedLength + chunk.cname.size();
    std::memset(chunk_out, 0, chunk.null_octets);
    chunk_out += chunk.null_octets;
  }
  *length += block_length;
}

}  // namespace avformat
