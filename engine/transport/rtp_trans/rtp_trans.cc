/*
 * Routes one stream's RTP, RTCP and timer ticks to sessions keyed by SSRC, and carries what the
 * sessions send to the network channel. The public entry points take mutex_, whereas SendRTCP,
 * SendRTP, OnRecoveredRTP and GetCachedRTP rely on the caller holding it, as Close does when a
 * session sends its BYE. Recovered packets are queued under the lock and handed to the host's
 * callback only after it is released. The timer decides whether the stream is alive, and while it
 * is not, incoming packets and reports are dropped.
 */
#include "engine/transport/rtp_trans/rtp_trans.h"

#include <algorithm>
#include <utility>

#include "engine/transport/avformat/clock.h"
#include "engine/transport/avformat/rtcp_packet.h"
#include "engine/transport/avformat/rtcp_reader.h"
#include "engine/transport/avformat/rtcp_report_info.h"
#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/log/log.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/data_buffer.h"

namespace ostrel {

namespace {

uint32_t ReadBe32(const uint8_t* bytes) {
  // The casts come before the shifts because a byte of 0x80 or more shifted left by 24 would not
  // fit a signed int.
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Largest packet a control packet's 16-bit payload length can describe.
constexpr uint32_t kMaxPayloadLength = 0xFFFF;

}  // namespace

// The start time and the RTCP reader use the clock_ member, since the parameter may be null.
// Members initialize in declaration order, so clock_ has to be declared before both.
RTPTrans::RTPTrans(int mode, rtcTransportConfig* config, const StreamId& stream_id,
                   avformat::Clock* clock)
    : mode_(mode),
      config_(config),
      clock_(clock != nullptr ? clock : avformat::GetRealTimeClock()),
      stream_id_(stream_id),
      start_time_ms_(clock_->NowMs()),
      rtcp_reader_(std::make_unique<avformat::RtcpReader>(clock_)),
      send_buffer_(std::make_unique<DataBuffer>(kSendBufferSize)) {}

RTPTrans::~RTPTrans() {
  OSTREL_LOG(kLogTrc, "~RTPTrans");
  std::lock_guard<std::mutex> lock(mutex_);
  // Sessions hold a raw pointer back to this transport, so they go before the buffer and channel
  // they send through. No BYE is sent here; Close does that.
  ClearSessions();
  rtcp_reader_.reset();
  send_buffer_.reset();
  channel_.reset();
}

void RTPTrans::OnRTP(const uint8_t* packet, uint32_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The length check must come first, as the code below reads the payload type from byte 1 and
    // the SSRC from bytes 8 to 11.
    if (packet == nullptr || length < kRtpHeaderSize || !is_alive_.load())
      return;
    const uint32_t ssrc = ReadBe32(packet + 8);
    if (ssrc == 0)
      return;
    auto found = sessions_.find(ssrc);
    if (found == sessions_.end()) {
      // The cap only stops new SSRCs; packets of known sessions still pass. The warning is logged
      // once until Reset clears the flag.
      if (sessions_.size() >= kMaxSessions) {
        if (!session_cap_logged_) {
          session_cap_logged_ = true;
          OSTREL_LOG(kLogWrn, "too many rtp sessions (%zu), ssrc %u refused", sessions_.size(),
                     ssrc);
        }
        return;
      }
      std::unique_ptr<RTPSession> session = CreateSession(config_, ssrc, packet[1] & 0x7F);
      if (!session)
        return;
      found = sessions_.emplace(ssrc, std::move(session)).first;
    }
    RTPSession* session = found->second.get();
    // A closed session stays in the map, so late packets after a BYE are dropped here instead of
    // creating a new session for the same SSRC.
    if (!session->closed())
      session->OnRTP(packet, length, clock_->NowMs());
  }
  // This must stay outside the locked block: the call takes mutex_ itself, and the mutex is not
  // recursive.
  DeliverRecoveredPackets();
}

bool RTPTrans::OnRTCP(const uint8_t* compound, uint32_t length, int* payload_type) {
  if (payload_type != nullptr)
    *payload_type = 0;
  bool known_sender_report = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (compound == nullptr || length == 0 || !is_alive_.load())
      return false;
    avformat::RtcpReportInfo info;
    rtcp_reader_->Parse(compound, length, &info);
    if (info.sender_ssrc == 0)
      return false;
    // Reports never create a session; only RTP does. A report from an unknown sender returns false
    // and leaves the payload type at 0.
    RTPSession* session = FindSession(info.sender_ssrc);
    if (session == nullptr)
      return false;
    if (!session->closed())
      session->OnRTCP(info, clock_->NowMs());
    if (payload_type != nullptr)
      *payload_type = session->payload_type();
    // True only for a sender report of a known session, and also when that session is already
    // closed.
    known_sender_report = (info.flags & avformat::kRtcpFlagSr) != 0;
  }
  DeliverRecoveredPackets();
  return known_sender_report;
}

void RTPTrans::OnTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = clock_->NowMs();
    const int64_t alive_ms = LoadConfigField(config_->session_alive_ms);
    bool alive = false;
    if (!sessions_.empty()) {
      // Once one live session is found the stream lives; the later sessions still run their
      // timers, but their dead flags keep what the last examination found.
      for (auto& [ssrc, session] : sessions_) {
        // The session's own timer runs before its liveness is examined, and it runs for every
        // session, whatever the result for the stream.
        session->OnTimer(now);
        if (alive)
          continue;
        // Exactly the alive time is still alive: with last activity at 1000 and 5000 ms allowed,
        // 6000 passes and 6001 is dead.
        const bool dead = session->closed() || now - session->last_activity_ms() > alive_ms;
        session->set_dead(dead);
        alive = !dead;
      }
    } else {
      // Without sessions the limit itself already counts as dead: started at 1000 with 5000 ms
      // allowed, 5999 is alive and 6000 is not.
      alive = now - start_time_ms_ < alive_ms;
    }
    is_alive_.store(alive ? 1 : 0);
    // This runs on every tick that finds the stream dead, not just the first. Once the sessions
    // are gone, the next tick measures from start_time_ms_ again.
    if (!alive) {
      GrowSessionAliveTime(config_);
      ClearSessions();
      OSTREL_LOG(kLogInf, "close_session sid: %s, _is_alive: %d, ",
                 stream_id_.ToString().c_str(), 0);
    }
    WatchNetwork(now);
  }
  DeliverRecoveredPackets();
}

std::optional<int64_t> RTPTrans::NextTimerDueMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = clock_->NowMs();
  const int64_t alive_ms = LoadConfigField(config_->session_alive_ms);
  // An empty result here only means the watch adds no deadline, unlike an empty result from a
  // session, which makes the whole answer unknown.
  std::optional<int64_t> due = NextWatchDueMs(now);
  const auto bring_forward = [&due](int64_t time) { due = due ? std::min(*due, time) : time; };
  if (sessions_.empty()) {
    // Without sessions the stream dies once the alive time has passed since the start.
    if (start_time_ms_ + alive_ms > now) bring_forward(start_time_ms_ + alive_ms);
  }
  for (const auto& [ssrc, session] : sessions_) {
    const std::optional<int64_t> session_due = session->NextTimerDueMs(now);
    // One session that cannot tell its next time outweighs all known deadlines, because waiting
    // for those could run its timer late.
    if (!session_due) return std::nullopt;
    bring_forward(*session_due);
    // A session dies when its last activity is older than the alive time; one that is dead
    // already, or closed, stays so until something arrives.
    const int64_t dies = session->last_activity_ms() + alive_ms + 1;
    // The deadline mirrors OnTimer's strict comparison: activity at 1000 plus 5000 ms gives 6001,
    // the first millisecond at which the session is dead.
    if (!session->closed() && dies > now) bring_forward(dies);
  }
  return due;
}

void RTPTrans::Close() {
  OSTREL_LOG(kLogTrc, "destroy Lock");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The BYEs go out while the sessions and the channel still exist, so this must precede
    // ClearSessions.
    for (auto& [ssrc, session] : sessions_)
      session->SendBye();
    ClearSessions();
  }
  OSTREL_LOG(kLogInf, "rtp trans destroyed");
}

void RTPTrans::Reset(const StreamId& stream_id) {
  // The stream id and the channel are read by sessions under the mutex, so they change under
  // it too; closing a channel calls no host code.
  std::lock_guard<std::mutex> lock(mutex_);
  stream_id_ = stream_id;
  is_alive_.store(1);
  // The old channel is closed but channel_ keeps pointing to it until SetChannel replaces it.
  if (channel_)
    channel_->Close();
  ClearSessions();
  // Packets recovered for the previous stream must not reach the callback after the stream id has
  // changed.
  recovered_packets_.clear();
  session_cap_logged_ = false;
  start_time_ms_ = clock_->NowMs();
}

// Returns -1 only for a null packet or one that builds to nothing. A missing channel, a failed
// encoding or a BaseException still gives 0, so 0 does not prove that anything was sent.
int RTPTrans::SendRTCP(uint32_t /*ssrc*/, avformat::RtcpPacket* packet) {
  if (packet == nullptr)
    return -1;
  uint8_t compound[kMaxRtcpSize];
  size_t length = 0;
  packet->BuildCompound(compound, &length, sizeof(compound));
  if (length == 0)
    return -1;
  try {
    if (channel_) {
      // The buffer is shared with SendRTP, so what the previous packet left must go first.
      send_buffer_->Clear();
      const uint16_t compound_length = static_cast<uint16_t>(length);
      const int encoded =
          mode_ == kModePlay
              ? encode_rtcp_d2p_packet(&stream_id_, compound, compound_length, send_buffer_.get())
              : encode_rtcp_u2r_packet(&stream_id_, compound, compound_length, send_buffer_.get());
      if (encoded == 0)
        channel_->Send(send_buffer_->data(), static_cast<int>(send_buffer_->pending()));
    }
  } catch (const BaseException& error) {
    const std::string text = error.ToString();
    // Only a change of error text is logged, so a lasting failure does not flood the log: errors
    // A, A, B, A give three lines.
    if (text != last_rtcp_send_error_) {
      last_rtcp_send_error_ = text;
      OSTREL_LOG(kLogErr, "send rtcp failed: %s", text.c_str());
    }
  }
  return 0;
}

int RTPTrans::SendRTP(uint32_t /*ssrc*/, const uint8_t* packet, uint32_t length) {
  if (!channel_)
    return 0;
  // The length is narrowed to 16 bits below, where 65536 would turn into 0.
  if (packet == nullptr || length == 0 || length > kMaxPayloadLength)
    return -1;
  try {
    send_buffer_->Clear();
    if (encode_rtp_u2r_packet(&stream_id_, packet, static_cast<uint16_t>(length),
                              send_buffer_.get()) != 0) {
      return -1;
    }
    return channel_->Send(send_buffer_->data(), static_cast<int>(send_buffer_->pending()));
  } catch (const BaseException& error) {
    OSTREL_LOG(kLogErr, "send rtp failed: %s", error.ToString().c_str());
  }
  return 0;
}

int RTPTrans::OnRecoveredRTP(uint32_t ssrc, const uint8_t* packet, uint32_t length) {
  if (recovered_callback_ == nullptr || packet == nullptr || length == 0)
    return 0;
  // The bytes are copied because delivery happens later, after the lock is released, when the
  // caller's buffer may already hold something else.
  recovered_packets_.push_back({ssrc, std::vector<uint8_t>(packet, packet + length)});
  return 0;
}

media_manager::RTPBlock RTPTrans::GetCachedRTP(uint32_t ssrc, uint16_t sequence,
                                               uint16_t* length) {
  media_manager::RTPCircularCache* cache = nullptr;
  if (packet_cache_) {
    media_manager::RTPCircularCache* first = packet_cache_->audio_cache();
    media_manager::RTPCircularCache* second = packet_cache_->video_cache();
    if (first != nullptr && first->ssrc() == ssrc)
      cache = first;
    else if (second != nullptr && second->ssrc() == ssrc)
      cache = second;
  }
  if (cache == nullptr) {
    OSTREL_LOG(kLogWrn, "can not find circular cache, ssrc: %u", ssrc);
    if (length != nullptr)
      *length = 0;
    return media_manager::RTPBlock();
  }
  // The cache's error code is dropped here; callers have only the block and the length to go by.
  int error = 0;
  return cache->Get(sequence, length, &error, false);
}

int RTPTrans::SetChannel(std::shared_ptr<network::BaseNetworkChannel> channel) {
  if (!channel) {
    OSTREL_LOG(kLogErr, "channel is NULL");
    return -1;
  }
  // Both stream_id() and Reset lock mutex_, so they must run before the lock below is taken. Reset
  // closes the previous channel and clears the sessions tied to it.
  Reset(stream_id());
  std::lock_guard<std::mutex> lock(mutex_);
  channel_ = std::move(channel);
  return 0;
}

void RTPTrans::SetPacketCache(std::shared_ptr<media_manager::RTPMediaCache> cache) {
  std::lock_guard<std::mutex> lock(mutex_);
  packet_cache_ = std::move(cache);
}

void RTPTrans::SetRecoveredPacketCallback(RecoveredPacketCallback callback, void* user_data) {
  // Callback and user data change under one lock, so delivery never pairs one with the other's
  // older value.
  std::lock_guard<std::mutex> lock(mutex_);
  recovered_callback_ = callback;
  recovered_user_data_ = user_data;
}

void RTPTrans::ClearSessions() { sessions_.clear(); }

// The pointer is owned by the map and is valid only while mutex_ is held and the session has not
// been cleared.
RTPSession* RTPTrans::FindSession(uint32_t ssrc) const {
  auto found = sessions_.find(ssrc);
  return found == sessions_.end() ? nullptr : found->second.get();
}

RTPSession* RTPTrans::FindVideoSession() const {
  return FindSessionOfPayloadType(kVideoPayloadType);
}

RTPSession* RTPTrans::FindAudioSession() const {
  return FindSessionOfPayloadType(kAudioPayloadType);
}

// Returns the first match only. A session that has seen nothing but FEC has payload type 0 and is
// found neither as video nor as audio.
RTPSession* RTPTrans::FindSessionOfPayloadType(int payload_type) const {
  for (const auto& [ssrc, session] : sessions_) {
    if (session->payload_type() == payload_type)
      return session.get();
  }
  return nullptr;
}

// The dead flag dates from the last timer round that examined the session. If the first match is
// dead, no other session of that type is tried.
RTPSession* RTPTrans::LiveSessionOfPayloadType(int payload_type) const {
  RTPSession* session = FindSessionOfPayloadType(payload_type);
  return session != nullptr && !session->dead() ? session : nullptr;
}

// Like the getters below, this gives 0 when there is no live session, which a caller cannot tell
// from a real figure of 0.
uint8_t RTPTrans::GetVideoFractionLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  RTPSession* session = LiveSessionOfPayloadType(kVideoPayloadType);
  return session != nullptr ? session->fraction_lost() : 0;
}

uint8_t RTPTrans::GetAudioFractionLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  RTPSession* session = LiveSessionOfPayloadType(kAudioPayloadType);
  return session != nullptr ? session->fraction_lost() : 0;
}

uint32_t RTPTrans::GetVideoLostCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  RTPSession* session = LiveSessionOfPayloadType(kVideoPayloadType);
  return session != nullptr ? session->lost_count() : 0;
}

uint32_t RTPTrans::GetAudioLostCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  RTPSession* session = LiveSessionOfPayloadType(kAudioPayloadType);
  return session != nullptr ? session->lost_count() : 0;
}

uint32_t RTPTrans::GetVideoRtt() {
  std::lock_guard<std::mutex> lock(mutex_);
  RTPSession* session = LiveSessionOfPayloadType(kVideoPayloadType);
  return session != nullptr ? session->rtt_ms() : 0;
}

uint32_t RTPTrans::GetAudioRtt() {
  std::lock_guard<std::mutex> lock(mutex_);
  RTPSession* session = LiveSessionOfPayloadType(kAudioPayloadType);
  return session != nullptr ? session->rtt_ms() : 0;
}

StreamId RTPTrans::stream_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stream_id_;
}

std::optional<int64_t> RTPTrans::NextWatchDueMs(int64_t /*now_ms*/) const {
  return std::nullopt;
}

// OnTimer calls this with mutex_ held, so an implementation must not lock it again.
void RTPTrans::WatchNetwork(int64_t /*now_ms*/) {}

void RTPTrans::DeliverRecoveredPackets() {
  std::vector<RecoveredPacket> packets;
  RecoveredPacketCallback callback = nullptr;
  void* user_data = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (recovered_packets_.empty())
      return;
    // Swapping empties the shared queue in one step, so each packet is delivered once even if two
    // threads get here together.
    packets.swap(recovered_packets_);
    callback = recovered_callback_;
    user_data = recovered_user_data_;
  }
  // The callback may have been removed after the packets were queued; the batch is then discarded.
  if (callback == nullptr)
    return;
  // Without the lock held, the callback can call back into this transport. The byte pointer is
  // valid only during the call.
  for (const RecoveredPacket& packet : packets)
    callback(packet.bytes.data(), static_cast<uint32_t>(packet.bytes.size()), user_data);
}

}  // namespace ostrel
