/*
 * Keeps recent RTP packets of a stream so they can be found again by sequence number. A packet
 * enters through RTPMediaCache::InsertRTP, which picks the audio or video cache by payload type,
 * and RTPCircularCache::Insert then appends it, fills a gap with it or starts a new window. The
 * circular cache's public methods take the mutex and leave shared slot work to the helpers ending
 * in Locked, which expect it held. A slot's position stands for its sequence number, so a lookup
 * computes an index from the front packet. SetSDP has to run before InsertRTP, which otherwise
 * finds no cache.
 */
#include "engine/transport/media_manager/rtp_block_cache.h"

#include <cstdlib>

#include "engine/transport/avformat/sdp.h"
#include "engine/transport/log/log.h"

namespace media_manager {
namespace {

constexpr uint16_t kMinRtpLength = 12;
// A packet this far from the newest one in media time starts a new window.
constexpr int64_t kTimestampJumpSeconds = 20;
constexpr uint16_t kHalfSequenceSpace = 0x8000;

uint16_t ReadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t ReadU32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

// Stored blocks hold at least the 12-byte RTP header: shorter packets are never stored.
uint16_t SequenceOf(const RTPBlock& block) {
  // An empty block has null data, so pass only a filled slot: an end of a non-empty window or one
  // already checked with empty().
  return ReadU16(block.data() + 2);
}
uint32_t TimestampOf(const uint8_t* packet) {
  return ReadU32(packet + 4);
}

// Only the length out-parameter may be null; the error codes are written without such a check, so
// callers must always pass a valid error pointer.
void SetOut(uint16_t* length, uint16_t value) {
  if (length != nullptr)
    *length = value;
}

}  // namespace

// ---- RTPCircularCache ----

RTPCircularCache::RTPCircularCache(const ostrel::StreamId& stream_id) : stream_id_(stream_id) {}

RTPCircularCache::~RTPCircularCache() = default;

// A rate of 0, the initial value, turns the timestamp check in Insert off; at 90000 the check
// trips at 20 * 90000 = 1800000 ticks.
void RTPCircularCache::SetClockRate(uint32_t clock_rate) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_rate_ = clock_rate;
}

void RTPCircularCache::SetLimit(int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = limit;
}

// Takes effect at once by dropping slots from the front, so the newest packets survive a smaller
// non-zero capacity. Raising it later brings nothing back.
uint16_t RTPCircularCache::SetCapacity(uint16_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = capacity;
  TrimLocked();
  return capacity_;
}

uint16_t RTPCircularCache::GetCapacity() {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

uint32_t RTPCircularCache::ssrc() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ssrc_;
}

uint32_t RTPCircularCache::clock_rate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_rate_;
}

int RTPCircularCache::limit() {
  std::lock_guard<std::mutex> lock(mutex_);
  return limit_;
}

size_t RTPCircularCache::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_.size();
}

int RTPCircularCache::Insert(const uint8_t* packet, uint32_t length, int* error) {
  if (packet == nullptr || static_cast<uint16_t>(length) < kMinRtpLength) {
    *error = kCacheErrorBadPacket;
    return -1;
  }
  const uint16_t sequence = ReadU16(packet + 2);
  const uint32_t ssrc = ReadU32(packet + 8);
  std::lock_guard<std::mutex> lock(mutex_);
  // 0 stands for no SSRC yet. The length check above comes first, so a packet that is too short
  // cannot fix the SSRC.
  if (ssrc_ == 0)
    ssrc_ = ssrc;
  if (ssrc != ssrc_) {
    *error = kCacheErrorBadPacket;
    return -1;
  }
  *error = kCacheOk;
  if (slots_.empty()) {
    AppendLocked(packet, length);
    return 0;
  }
  const RTPBlock& newest_block = slots_.back();
  if (!newest_block.empty() && clock_rate_ > 0) {
    // The unsigned subtraction wraps and the cast makes it signed, so a timestamp that passes 2^32
    // gives a small step: 0xFFFFFF00 - 0x100 is -512 and no jump.
    int64_t jump = static_cast<int32_t>(TimestampOf(newest_block.data()) - TimestampOf(packet));
    // Tested before the sequence number, so a far-off timestamp restarts the window even when the
    // number is the next one. Both directions count.
    if (std::llabs(jump) >= kTimestampJumpSeconds * clock_rate_) {
      ClearLocked();
      AppendLocked(packet, length);
      return 0;
    }
  }
  const uint16_t newest = SequenceOf(slots_.back());
  const uint16_t oldest = SequenceOf(slots_.front());
  // Three arcs of the number circle are told apart. With oldest 500, newest 700 and capacity 1000,
  // 701 to 1699 extend the window, 1700 up through the wrap to 499 restart it, and 500 to 700 fall
  // inside.
  const uint16_t ahead_limit = static_cast<uint16_t>(newest + capacity_);
  const uint16_t ahead = static_cast<uint16_t>(sequence - newest);
  if (sequence != newest && ahead < capacity_) {
    // Newer, within reach: the numbers skipped become empty slots until they arrive.
    for (uint16_t gap = 1; gap < ahead; ++gap)
      slots_.emplace_back();
    AppendLocked(packet, length);
    TrimLocked();
    return 0;
  }
  // Measured from the 1700 of that example, 490 is 64326 and the oldest, 500, is 64336, so 490
  // restarts; 600 is 64436 and goes on to the fill below.
  if (static_cast<uint16_t>(sequence - ahead_limit) <
      static_cast<uint16_t>(oldest - ahead_limit)) {
    // From too far ahead up to just before the oldest: the stream jumped, start anew.
    ClearLocked();
    AppendLocked(packet, length);
    return 0;
  }
  if (static_cast<uint16_t>(sequence - oldest) <= static_cast<uint16_t>(newest - oldest)) {
    FillLocked(sequence, packet, length);
    return 0;
  }
  OSTREL_LOGE("unknown error, streamid: %s, rtp seq:%u, rtp len: %u, cache_size: %u",
              stream_id_.ToString().c_str(), sequence, length,
              static_cast<unsigned>(slots_.size()));
  *error = kCacheErrorInconsistent;
  return -1;
}

int RTPCircularCache::CountEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const RTPBlock& block : slots_) {
    if (block.empty())
      ++count;
  }
  return count;
}

RTPBlock RTPCircularCache::Get(uint16_t sequence, uint16_t* length, int* error, bool skip) {
  std::lock_guard<std::mutex> lock(mutex_);
  return GetLocked(sequence, length, error, skip);
}

RTPBlock RTPCircularCache::GetNext(uint16_t sequence, uint16_t* length, int* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return GetLocked(static_cast<uint16_t>(sequence + 1), length, error, true);
}

RTPBlock RTPCircularCache::GetLocked(uint16_t sequence, uint16_t* length, int* error,
                                     bool skip) {
  SetOut(length, 0);
  if (slots_.empty()) {
    OSTREL_LOGI("cache empty");
    *error = kCacheErrorEmpty;
    return RTPBlock();
  }
  const uint16_t newest = SequenceOf(slots_.back());
  const uint16_t oldest = SequenceOf(slots_.front());
  // With newest 104, the numbers 105 to 32871 count as too new; 32872, exactly 32768 away, no
  // longer does.
  if (sequence != newest && static_cast<uint16_t>(sequence - newest) < kHalfSequenceSpace) {
    *error = kCacheErrorTooNew;
    return RTPBlock();
  }
  if (sequence != oldest && static_cast<uint16_t>(oldest - sequence) < kHalfSequenceSpace) {
    *error = kCacheErrorTooOld;
    return RTPBlock();
  }
  const size_t index = static_cast<uint16_t>(sequence - oldest);
  // Half the sequence space away from both ends of a short window is neither newer nor older,
  // yet outside the window: no slot may be read for it.
  if (index < slots_.size()) {
    const RTPBlock& block = slots_[index];
    if (block.empty() && !skip) {
      *error = kCacheErrorSlotEmpty;
      return RTPBlock();
    }
    if (!block.empty() && SequenceOf(block) == sequence) {
      SetOut(length, block.length());
      *error = kCacheOk;
      // The return copies the block while the lock is still held, so the bytes are shared before
      // the writer can drop the slot.
      return block;
    }
    // Reached only with skip set, as the check above returned otherwise. The back slot holds a
    // packet, so this forward search ends at one.
    if (block.empty()) {
      for (size_t next = index + 1; next < slots_.size(); ++next) {
        if (!slots_[next].empty()) {
          SetOut(length, slots_[next].length());
          *error = kCacheOk;
          return slots_[next];
        }
      }
    }
  }
  OSTREL_LOGE("unknown error, streamid: %s, rtp seq:%u, front_seq: %u, cache_size: %u",
              stream_id_.ToString().c_str(), sequence, oldest,
              static_cast<unsigned>(slots_.size()));
  *error = kCacheErrorInconsistent;
  return RTPBlock();
}

RTPBlock RTPCircularCache::Back(uint16_t* length, int* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  SetOut(length, 0);
  if (slots_.empty()) {
    OSTREL_LOGI("cache empty");
    *error = kCacheErrorEmpty;
    return RTPBlock();
  }
  const RTPBlock& block = slots_.back();
  if (block.empty()) {
    OSTREL_LOGE("unknown error, streamid: %s, front_seq: %u, cache_size: %u",
                stream_id_.ToString().c_str(), SequenceOf(slots_.front()),
                static_cast<unsigned>(slots_.size()));
    *error = kCacheErrorInconsistent;
    return RTPBlock();
  }
  SetOut(length, block.length());
  *error = kCacheOk;
  return block;
}

void RTPCircularCache::AppendLocked(const uint8_t* packet, uint32_t length) {
  slots_.emplace_back(packet, length);
}

void RTPCircularCache::ClearLocked() {
  // The SSRC stays: a new window is still the same stream.
  slots_.clear();
}

void RTPCircularCache::TrimLocked() {
  // Over-long windows lose their oldest slots first; that can expose empty slots, which go next,
  // because sequence numbers are derived from the front packet and an empty front has none.
  while (slots_.size() > capacity_)
    slots_.pop_front();
  while (!slots_.empty() && slots_.front().empty())
    slots_.pop_front();
}

void RTPCircularCache::FillLocked(uint16_t sequence, const uint8_t* packet, uint32_t length) {
  const uint16_t oldest = SequenceOf(slots_.front());
  const size_t index = static_cast<uint16_t>(sequence - oldest);
  if (index >= slots_.size()) {
    OSTREL_LOGE("unknown error, streamid: %s, rtp seq:%u, front_seq: %u, cache_size: %u",
                stream_id_.ToString().c_str(), sequence, oldest,
                static_cast<unsigned>(slots_.size()));
    ClearLocked();
    return;
  }
  RTPBlock& block = slots_[index];
  if (block.empty()) {
    block.Set(packet, length);
  } else {
    // A packet sent again (or duplicated on the way): the first copy stays.
    OSTREL_LOGT("this block is already set. streamid: %s, seq: %u",
                stream_id_.ToString().c_str(), sequence);
  }
}

// ---- RTPMediaCache ----

RTPMediaCache::RTPMediaCache(const ostrel::StreamId& stream_id) : stream_id_(stream_id) {}

RTPMediaCache::~RTPMediaCache() = default;

int RTPMediaCache::SetSDP(const std::string& sdp_text) {
  auto sdp = std::make_shared<avformat::SdpInfo>();
  sdp->Parse(sdp_text);
  sdp_ = std::move(sdp);
  CreateCaches();
  return 0;
}

void RTPMediaCache::CreateCaches() {
  // Both go even when the new SDP lacks a medium, so raw pointers obtained from audio_cache() or
  // video_cache() before this call dangle afterwards.
  audio_cache_.reset();
  video_cache_.reset();
  if (sdp_ == nullptr)
    return;
  for (const auto& media : sdp_->media()) {
    std::unique_ptr<RTPCircularCache>* target = nullptr;
    uint16_t capacity = 0;
    if (avformat::IsAudioPayloadType(media->payload_type)) {
      target = &audio_cache_;
      capacity = kAudioCapacity;
    } else if (avformat::IsVideoPayloadType(media->payload_type)) {
      target = &video_cache_;
      capacity = kVideoCapacity;
    }
    if (target == nullptr || *target != nullptr)
      continue;
    auto cache = std::make_unique<RTPCircularCache>(stream_id_);
    cache->SetClockRate(media->clock_rate);
    cache->SetCapacity(capacity);
    cache->SetLimit(kCacheLimit);
    *target = std::move(cache);
  }
}

int RTPMediaCache::InsertRTP(const uint8_t* packet, uint32_t length, int* error) {
  // Insert makes the same check, but the payload type in byte 1 is read here before Insert runs.
  if (packet == nullptr || static_cast<uint16_t>(length) < kMinRtpLength) {
    *error = kCacheErrorBadPacket;
    return -1;
  }
  // The top bit is the marker, not part of the type: 0xE1 gives 97, as does 0x61.
  const int payload_type = packet[1] & 0x7F;
  RTPCircularCache* cache = nullptr;
  if (avformat::IsAudioPayloadType(payload_type)) {
    cache = audio_cache_.get();
    if (cache == nullptr)
      OSTREL_LOGE("_audio_cache is NULL");
  } else if (avformat::IsVideoPayloadType(payload_type)) {
    cache = video_cache_.get();
    if (cache == nullptr)
      OSTREL_LOGE("_video_cache is NULL");
  } else {
    *error = kCacheErrorNoCache;
    return -1;
  }
  if (cache == nullptr) {
    *error = kCacheErrorNoCache;
    return -1;
  }
  return cache->Insert(packet, length, error);
}

}  // namespace media_manager
