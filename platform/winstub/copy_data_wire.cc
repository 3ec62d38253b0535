/*
 * Packs a window message into a flat run of bytes and rebuilds it at the other end, whatever
 * pieces it arrives in. The reader gathers bytes and judges them again after each append until the
 * request is complete or bad. Both outcomes are final. Values travel in the machine's own byte
 * order, so both ends must run on the same kind of machine.
 */
#include "platform/winstub/copy_data_wire.h"

#include <cstring>

namespace winstub {
namespace {

template <typename T>
void Put(std::vector<std::uint8_t>* out, T value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out->insert(out->end(), p, p + sizeof(T));
}

// Copies the bytes out because the value may lie at an unaligned address; the caller makes sure
// that sizeof(T) bytes are there.
template <typename T>
T Get(const std::uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

}  // namespace

std::vector<std::uint8_t> EncodeCopyDataRequest(const CopyDataRequest& request) {
  std::vector<std::uint8_t> out;
  out.reserve(kCopyDataHeaderSize + request.data.size());
  Put(&out, kCopyDataMagic);
  Put(&out, request.message);
  Put(&out, request.wparam);
  Put(&out, request.dw_data);
  Put(&out, static_cast<std::uint32_t>(request.data.size()));
  out.insert(out.end(), request.data.begin(), request.data.end());
  return out;
}

std::vector<std::uint8_t> EncodeCopyDataReply(std::int64_t result) {
  // Sized up front: GCC 12 at -O2 misreads an insert into an empty vector as an overflow.
  std::vector<std::uint8_t> out(sizeof(result));
  std::memcpy(out.data(), &result, sizeof(result));
  return out;
}

bool DecodeCopyDataReply(const std::uint8_t* bytes, std::size_t size, std::int64_t* result) {
  if (size != kCopyDataReplySize)
    return false;
  *result = Get<std::int64_t>(bytes);
  return true;
}

CopyDataRequestReader::State CopyDataRequestReader::Append(const std::uint8_t* bytes,
                                                           std::size_t size) {
  if (state_ != State::kNeedMore) {
    // One request per connection: anything after it is a broken peer.
    if (size > 0)
      state_ = State::kBad;
    return state_;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  state_ = Evaluate();
  return state_;
}

CopyDataRequestReader::State CopyDataRequestReader::Evaluate() {
  if (buffer_.size() < kCopyDataHeaderSize)
    return State::kNeedMore;
  const std::uint8_t* p = buffer_.data();
  if (Get<std::uint32_t>(p) != kCopyDataMagic)
    return State::kBad;
  // The byte count follows magic (4), message (4), wparam (8) and dwData (8), hence offset 24 in
  // the 28-byte header.
  const auto size = Get<std::uint32_t>(p + 24);
  if (size > kMaxCopyDataBytes)
    return State::kBad;
  const std::size_t total = kCopyDataHeaderSize + size;
  if (buffer_.size() < total)
    return State::kNeedMore;
  // A request of 5 data bytes must end at exactly 33; a 34th byte makes it bad.
  if (buffer_.size() > total)
    return State::kBad;
  request_.message = Get<std::uint32_t>(p + 4);
  request_.wparam = Get<std::uint64_t>(p + 8);
  request_.dw_data = Get<std::uint64_t>(p + 16);
  request_.data.assign(buffer_.begin() + kCopyDataHeaderSize, buffer_.end());
  // The data now lives in the request, so the raw copy is given back.
  buffer_.clear();
  buffer_.shrink_to_fit();
  return State::kComplete;
}

}  // namespace winstub
