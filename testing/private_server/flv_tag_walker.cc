/*
 * Cuts an FLV byte stream, fed in pieces of any size, into tags and hands each one to a callback.
 * Feed gathers bytes in held_ until Wanted is met; Complete then checks them and moves to the next
 * stage, alternating between tag header and body after the file header. The first error is kept
 * and ends all further reading.
 */
#include "testing/private_server/flv_tag_walker.h"

#include <algorithm>
#include <cstring>

#include "testing/private_server/sink_wire_bytes.h"

namespace sorvetil::private_server {

namespace {

constexpr size_t kFileHeaderSize = 9 + 4;  // The header and PreviousTagSize0.
constexpr size_t kTagHeaderSize = 11;
constexpr size_t kPreviousTagSizeField = 4;

}  // namespace

size_t FlvTagWalker::Wanted() const {
  switch (stage_) {
    case Stage::kFileHeader:
      return kFileHeaderSize;
    case Stage::kTagHeader:
      return kTagHeaderSize;
    case Stage::kTagBody:
      // Counts from the start of the tag, as the header is still held: a 5-byte body makes 11 + 5
      // + 4 = 20.
      return kTagHeaderSize + data_size_ + kPreviousTagSizeField;
  }
  return kTagHeaderSize;
}

bool FlvTagWalker::Feed(const uint8_t* data, size_t size) {
  while (error_.empty() && size > 0) {
    // Never takes bytes beyond the current stage, so a piece holding several tags is worked off in
    // turns.
    const size_t take = std::min(size, Wanted() - held_.size());
    held_.insert(held_.end(), data, data + take);
    data += take;
    size -= take;
    if (held_.size() == Wanted() && !Complete())
      break;
  }
  return error_.empty();
}

bool FlvTagWalker::Complete() {
  const uint8_t* at = held_.data();
  switch (stage_) {
    case Stage::kFileHeader:
      if (std::memcmp(at, "FLV", 3) != 0 || at[3] != 1) {
        error_ = "not an FLV version 1 file header";
      } else if (ReadU32(at + 5) != 9 || ReadU32(at + 9) != 0) {
        error_ = "file header size other than 9 or PreviousTagSize0 other than 0";
      } else {
        stage_ = Stage::kTagHeader;
        held_.clear();
      }
      break;
    case Stage::kTagHeader:
      if (at[0] != 8 && at[0] != 9 && at[0] != 18) {
        error_ = "tag type " + std::to_string(at[0]) + " at tag " + std::to_string(tags_);
      } else {
        data_size_ = ReadU24(at + 1);
        // held_ is not cleared here, because the body stage still reads the type and timestamp
        // from the header.
        stage_ = Stage::kTagBody;
      }
      break;
    case Stage::kTagBody: {
      const uint32_t previous = ReadU32(at + kTagHeaderSize + data_size_);
      if (previous != kTagHeaderSize + data_size_) {
        error_ = "previous tag size " + std::to_string(previous) + " after a tag of " +
                 std::to_string(kTagHeaderSize + data_size_) + " bytes (tag " +
                 std::to_string(tags_) + ")";
        break;
      }
      FlvTag tag;
      tag.type = at[0];
      // The fourth byte is the top one: 00 00 10 followed by 01 gives 0x01000010.
      tag.timestamp = ReadU24(at + 4) | (uint32_t{at[7]} << 24);
      // Points into held_, which is cleared after the callback, so a callback must copy what it
      // keeps.
      tag.data = at + kTagHeaderSize;
      tag.size = data_size_;
      ++tags_;
      on_tag_(tag);
      stage_ = Stage::kTagHeader;
      held_.clear();
      break;
    }
  }
  return error_.empty();
}

}  // namespace sorvetil::private_server
