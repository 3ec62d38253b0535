#ifndef PLATFORM_WINSTUB_COPY_DATA_WIRE_H_
#define PLATFORM_WINSTUB_COPY_DATA_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace winstub {

// One message sent to a window over its socket: a fixed header (magic, message, wparam, the
// COPYDATASTRUCT's dwData and byte count) and the bytes. The answer is the 8-byte result.
struct CopyDataRequest {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::uint64_t dw_data = 0;
  std::vector<std::uint8_t> data;
};

inline constexpr std::uint32_t kCopyDataMagic = 0x4D575653;  // "SVWM"
inline constexpr std::size_t kCopyDataHeaderSize = 28;
// The most a WM_COPYDATA carries between processes: what this system sends that way is a
// channel id handed over or a page's IM text, far below it. Larger claims are refused before
// anything is allocated for them, so unanswered senders hold little memory.
inline constexpr std::uint32_t kMaxCopyDataBytes = 64u << 10;
inline constexpr std::size_t kCopyDataReplySize = 8;

std::vector<std::uint8_t> EncodeCopyDataRequest(const CopyDataRequest& request);
std::vector<std::uint8_t> EncodeCopyDataReply(std::int64_t result);
bool DecodeCopyDataReply(const std::uint8_t* bytes, std::size_t size, std::int64_t* result);

// Collects the bytes of one request as they arrive on a non-blocking socket.
class CopyDataRequestReader {
 public:
  enum class State { kNeedMore, kComplete, kBad };

  State Append(const std::uint8_t* bytes, std::size_t size);
  State state() const { return state_; }
  // Valid once the state is kComplete.
  const CopyDataRequest& request() const { return request_; }

 private:
  State Evaluate();

  std::vector<std::uint8_t> buffer_;
  State state_ = State::kNeedMore;
  CopyDataRequest request_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_COPY_DATA_WIRE_H_
