// The packet caches of a stream: the RTP packets it sent or received, kept for a while so that
// lost ones can be sent again (NACK answers) or found by sequence number (FEC recovery).
//
// Both cache classes live in this file pair on purpose: their log lines carry the source tag
// "rtp_block_cache", which the engine log takes from the file name.
#ifndef ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_BLOCK_CACHE_H_
#define ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_BLOCK_CACHE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/media_manager/rtp_block.h"

namespace avformat {
class SdpInfo;
}

namespace media_manager {

// Codes written to the callers' error out-parameter.
constexpr int kCacheOk = 0;
// No packet, a packet under 12 bytes, or a packet of another SSRC than the cache's.
constexpr int kCacheErrorBadPacket = -742;
// A payload type that is neither audio nor video, or no cache for its medium.
constexpr int kCacheErrorNoCache = -741;
// The window contradicts itself (a slot holds another sequence number, or no packet is found
// where one must be), or the sequence number cannot be placed in it.
constexpr int kCacheErrorInconsistent = -701;
constexpr int kCacheErrorEmpty = -731;
// The sequence number asked for is newer than the newest stored / older than the oldest.
constexpr int kCacheErrorTooNew = -736;
constexpr int kCacheErrorTooOld = -737;
// The slot of the sequence number asked for holds no packet (and skipping was not asked for).
constexpr int kCacheErrorSlotEmpty = -730;

// A window of packet slots of one SSRC indexed by sequence number: front = oldest, back =
// newest, slot i holds sequence number (front's + i) mod 2^16 or is empty (not seen yet). After
// every successful insert the front and back slots hold packets. Sequence numbers order by the
// wrap-around rule (a is newer than b when (a - b) mod 2^16 is below 32768).
//
// One thread stores packets while another looks them up; every operation on the slots holds
// `mutex_`. A lookup hands out a copy of the slot's block, which shares the stored bytes, so
// what it returns stays valid and unchanged after the slot leaves the window.
class RTPCircularCache {
 public:
  static constexpr uint16_t kDefaultCapacity = 4096;

  explicit RTPCircularCache(const ostrel::StreamId& stream_id);
  virtual ~RTPCircularCache();
  RTPCircularCache(const RTPCircularCache&) = delete;
  RTPCircularCache& operator=(const RTPCircularCache&) = delete;

  virtual void SetClockRate(uint32_t clock_rate);
  // Recorded only: no rule of the cache consults it.
  virtual void SetLimit(int limit);
  // Sets the most slots the window may hold, trims the window to it and returns it.
  virtual uint16_t SetCapacity(uint16_t capacity);
  // Stores one RTP packet (a copy of at most 2048 bytes). 0, or -1 with the code in `error`;
  // a rejected packet changes nothing.
  virtual int Insert(const uint8_t* packet, uint32_t length, int* error);
  // The number of empty slots in the window.
  virtual int CountEmpty();
  // The packet of `sequence`; with `skip`, the first stored packet after an empty slot. An
  // empty block (length 0, code in `error`) when there is none. `length` may be null.
  virtual RTPBlock Get(uint16_t sequence, uint16_t* length, int* error, bool skip);
  // The newest packet.
  virtual RTPBlock Back(uint16_t* length, int* error);
  // Get(sequence + 1) with skipping.
  virtual RTPBlock GetNext(uint16_t sequence, uint16_t* length, int* error);
  virtual uint16_t GetCapacity();

  // The SSRC of the first packet stored; 0 until then.
  uint32_t ssrc();
  uint32_t clock_rate();
  int limit();
  // Slots in the window, empty ones included.
  size_t size();

 private:
  RTPBlock GetLocked(uint16_t sequence, uint16_t* length, int* error, bool skip);
  void AppendLocked(const uint8_t* packet, uint32_t length);
  void ClearLocked();
  void TrimLocked();
  void FillLocked(uint16_t sequence, const uint8_t* packet, uint32_t length);

  const ostrel::StreamId stream_id_;
  std::mutex mutex_;
  int limit_ = 0;                        // guarded by mutex_
  uint32_t clock_rate_ = 0;              // guarded by mutex_
  uint32_t ssrc_ = 0;                    // guarded by mutex_
  uint16_t capacity_ = kDefaultCapacity;  // guarded by mutex_
  std::deque<RTPBlock> slots_;           // guarded by mutex_
};

// The SDP of a stream and one audio and one video circular cache made from it. Shared between
// its creator and the transport (std::shared_ptr). It has no lock of its own: its creator calls
// SetSDP before it hands the cache to the transport; after that only the circular caches,
// each with its own mutex, are used from more than one thread.
class RTPMediaCache {
 public:
  static constexpr uint16_t kAudioCapacity = 1000;
  static constexpr uint16_t kVideoCapacity = 3000;
  static constexpr int kCacheLimit = 10000;

  explicit RTPMediaCache(const ostrel::StreamId& stream_id);
  ~RTPMediaCache();
  RTPMediaCache(const RTPMediaCache&) = delete;
  RTPMediaCache& operator=(const RTPMediaCache&) = delete;

  // Parses the text into a new SDP that replaces the held one, then rebuilds the caches (the
  // packets of the old ones are dropped). Returns 0.
  int SetSDP(const std::string& sdp_text);
  // New caches from the SDP: the first audio media makes the audio cache, the first H.264
  // media the video cache; later media of the same kind are ignored.
  void CreateCaches();
  // Stores the packet in the cache of its payload type. 0, or -1 with the code in `error`.
  int InsertRTP(const uint8_t* packet, uint32_t length, int* error);

  const ostrel::StreamId& stream_id() const { return stream_id_; }
  std::shared_ptr<avformat::SdpInfo> sdp() const { return sdp_; }
  RTPCircularCache* audio_cache() const { return audio_cache_.get(); }
  RTPCircularCache* video_cache() const { return video_cache_.get(); }

 private:
  const ostrel::StreamId stream_id_;
  std::shared_ptr<avformat::SdpInfo> sdp_;
  std::unique_ptr<RTPCircularCache> audio_cache_;
  std::unique_ptr<RTPCircularCache> video_cache_;
};

}  // namespace media_manager

#endif  // ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_BLOCK_CACHE_H_
