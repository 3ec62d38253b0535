// What the play road's host received, and how it is judged against what the publisher sent:
// packets are keyed by (SSRC, sequence number) and compared byte for byte with every copy the
// media server took from the publisher (key frames and retransmissions may come more than once).
#ifndef TESTING_PLAY_ROAD_PLAYED_STREAM_H_
#define TESTING_PLAY_ROAD_PLAYED_STREAM_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/rtp_loss/h264_rtp.h"

namespace ostrel {
class RTPDownload;
}

namespace sorvetil::play_road {

using rtp_loss::Bytes;
using PacketKey = std::pair<uint32_t, uint16_t>;  // SSRC, sequence number
using PacketCopies = std::map<PacketKey, std::vector<Bytes>>;

// The host of one player: keeps every RTP packet and the SDP text the player hands over. The
// player calls it on its own threads.
class PlayedHost {
 public:
  // Registers the RTP and SDP text callbacks on `player`.
  void Register(ostrel::RTPDownload* player);

  PacketCopies Copies() const;
  // Per SSRC, the sequence numbers in the order of their first arrival.
  std::map<uint32_t, std::vector<uint16_t>> FirstArrivalOrder() const;
  std::string sdp_text() const;

 private:
  static void OnRtp(const uint8_t* packet, uint16_t length, void* user);
  static void OnSdpText(const char* sdp, void* user);

  mutable std::mutex mutex_;
  PacketCopies copies_;                 // guarded by mutex_
  std::vector<PacketKey> arrivals_;     // guarded by mutex_
  std::string sdp_text_;                // guarded by mutex_
};

struct Verdict {
  std::vector<PacketKey> missing;     // published, never played
  std::vector<PacketKey> mismatched;  // played bytes that match no published copy
  std::vector<PacketKey> unknown;     // played, never published
};

Verdict Compare(const PacketCopies& published, const PacketCopies& played);

// Access units of an Annex B stream with one slice per picture (parameter sets join the next
// picture), each with 4-byte start codes.
std::vector<Bytes> AccessUnits(const Bytes& stream);

// The Annex B video of `ssrc` rebuilt from the played copies of the published packets, in
// sequence order; the engine's header extension is taken off first.
Bytes AnnexBOf(const PacketCopies& published, const PacketCopies& played, uint32_t ssrc);

}  // namespace sorvetil::play_road

#endif  // TESTING_PLAY_ROAD_PLAYED_STREAM_H_
