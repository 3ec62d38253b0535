/*
 * Collects the RTP packets and SDP text that a player's callbacks hand over, and judges them
 * against what was published. Packets are filed by SSRC and sequence number under one mutex, and
 * the getters return copies taken under it, so judging works on snapshots while the player may
 * still be delivering. Compare sorts differences by key, and AnnexBOf and AccessUnits lead from
 * packets back to H.264 pictures.
 */
#include "testing/play_road/played_stream.h"

#include <algorithm>

#include "engine/sessions/ostrel/rtp_download.h"

namespace sorvetil::play_road {
namespace {

constexpr size_t kRtpHeaderSize = 12;

uint32_t ReadBe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The packet with a plain 12-byte header: CSRCs and the header extension removed.
Bytes WithoutExtension(const Bytes& packet) {
  if (packet.size() < kRtpHeaderSize) return Bytes();
  // The low four bits count the 4-byte CSRCs. A first byte of 0x92 means two CSRCs and an
  // extension: 12 + 8 = 20, and an extension length of 1 word moves the payload to 20 + 4 + 4 =
  // 28.
  size_t payload = kRtpHeaderSize + 4u * (packet[0] & 0x0F);
  if ((packet[0] & 0x10) != 0) {
    if (payload + 4 > packet.size()) return Bytes();
    payload += 4 + 4u * (static_cast<size_t>(packet[payload + 2]) << 8 | packet[payload + 3]);
  }
  if (payload > packet.size()) return Bytes();
  Bytes plain(packet.begin(), packet.begin() + kRtpHeaderSize);
  // Clears the extension bit and the CSRC count to match what was cut, so 0x92 becomes 0x80. The
  // padding bit stays, because padding bytes stay in the payload.
  plain[0] = static_cast<uint8_t>(plain[0] & 0xE0);
  plain.insert(plain.end(), packet.begin() + static_cast<long>(payload), packet.end());
  return plain;
}

}  // namespace

void PlayedHost::Register(ostrel::RTPDownload* player) {
  player->RegisterOnRTP(&PlayedHost::OnRtp, this);
  player->RegisterOnSDPStr(&PlayedHost::OnSdpText, this);
}

void PlayedHost::OnRtp(const uint8_t* packet, uint16_t length, void* user) {
  if (length < kRtpHeaderSize) return;
  auto* self = static_cast<PlayedHost*>(user);
  const PacketKey key{ReadBe32(packet + 8), static_cast<uint16_t>(packet[2] << 8 | packet[3])};
  std::lock_guard<std::mutex> lock(self->mutex_);
  std::vector<Bytes>& copies = self->copies_[key];
  // An empty list means the key is new. Arrivals 5, 7, 5 are recorded as 5, 7, with two copies
  // under 5.
  if (copies.empty()) self->arrivals_.push_back(key);
  copies.emplace_back(packet, packet + length);
}

void PlayedHost::OnSdpText(const char* sdp, void* user) {
  auto* self = static_cast<PlayedHost*>(user);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->sdp_text_ = sdp != nullptr ? sdp : "";
}

PacketCopies PlayedHost::Copies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return copies_;
}

std::map<uint32_t, std::vector<uint16_t>> PlayedHost::FirstArrivalOrder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::map<uint32_t, std::vector<uint16_t>> order;
  for (const PacketKey& key : arrivals_) order[key.first].push_back(key.second);
  return order;
}

std::string PlayedHost::sdp_text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sdp_text_;
}

Verdict Compare(const PacketCopies& published, const PacketCopies& played) {
  Verdict verdict;
  for (const auto& [key, sent] : published) {
    auto found = played.find(key);
    if (found == played.end()) {
      verdict.missing.push_back(key);
      continue;
    }
    for (const Bytes& copy : found->second) {
      if (std::find(sent.begin(), sent.end(), copy) == sent.end()) {
        verdict.mismatched.push_back(key);
        // One bad copy is enough, so a key is listed once however many copies differ.
        break;
      }
    }
  }
  for (const auto& [key, copies] : played) {
    if (published.count(key) == 0) verdict.unknown.push_back(key);
  }
  return verdict;
}

std::vector<Bytes> AccessUnits(const Bytes& stream) {
  // The last entry is always the open picture. A slice (type 1 or 5) closes it, and the final
  // pop_back drops the open one, along with any units that no slice followed.
  std::vector<Bytes> frames(1);
  for (const Bytes& unit : rtp_loss::SplitAnnexB(stream)) {
    if (unit.empty()) continue;
    frames.back().insert(frames.back().end(), {0, 0, 0, 1});
    frames.back().insert(frames.back().end(), unit.begin(), unit.end());
    const int type = unit[0] & 0x1F;
    if (type == 1 || type == 5) frames.emplace_back();
  }
  frames.pop_back();
  return frames;
}

Bytes AnnexBOf(const PacketCopies& published, const PacketCopies& played, uint32_t ssrc) {
  std::map<uint16_t, Bytes> packets;
  for (const auto& [key, sent] : published) {
    if (key.first != ssrc) continue;
    auto found = played.find(key);
    // When a packet was played more than once, the copy that arrived first is used.
    if (found != played.end()) packets[key.second] = WithoutExtension(found->second.front());
  }
  return rtp_loss::Depacketise(packets);
}

}  // namespace sorvetil::play_road
